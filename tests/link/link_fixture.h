#pragma once

// What the tests of the links share: a link made from its setting, reading
// and sending until the line is quiet, and a pseudo-terminal for the links
// that run on a terminal (serial:, fd: and stdio on one).

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "link/link.h"

namespace kestal::testing {

inline std::unique_ptr<Link> Make(const std::string& setting) {
  std::string error;
  auto link = MakeLink(setting, &error);
  EXPECT_TRUE(link) << setting << ": " << error;
  return link;
}

// Everything the link delivers until nothing more comes for `quietMs`.
inline std::string ReadAll(Link& link, int quietMs = 100) {
  std::string got;
  char buffer[256];
  for (;;) {
    const int n = link.Read(buffer, sizeof buffer, quietMs);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// What has arrived on `fd` until nothing more comes for `quietMs`.
inline std::string Drain(int fd, int quietMs = 100) {
  std::string got;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quietMs) > 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

inline void Send(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A pseudo-terminal: the link's side is the slave, the test is the other side.
class PtyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    name_ = name;
    before_ = Now();
    ASSERT_TRUE(before_.c_lflag & ICANON);
    ASSERT_TRUE(before_.c_lflag & ISIG);
    ASSERT_TRUE(before_.c_oflag & OPOST);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  termios Now() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  void ExpectRaw() const {
    const termios t = Now();
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(cfgetospeed(&t), cfgetospeed(&before_));
  }
  void ExpectGivenBack() const {
    const termios t = Now();
    EXPECT_EQ(t.c_lflag, before_.c_lflag);
    EXPECT_EQ(t.c_iflag, before_.c_iflag);
    EXPECT_EQ(t.c_oflag, before_.c_oflag);
  }
  // Keys a caller may send that a cooked terminal would take for itself, and
  // a line end that a cooked terminal would turn into CR CR LF.
  void ExpectBytesAsTheyAre(Link& link) {
    Send(master_, "\x03\x13\x11\x1a\r\n");
    EXPECT_EQ(ReadAll(link), "\x03\x13\x11\x1a\r");
    EXPECT_TRUE(link.Write("line\r\n\n"));
    EXPECT_EQ(Drain(master_), "line\r\n\n");
  }
  // The link of `setting` on the terminal: raw from Open to Release and
  // again after a second Open, with the carrier there and the bytes as they
  // are, and the terminal as it found it once released or gone.
  void ExpectRawForTheRunAndGivenBack(const std::string& setting) {
    {
      auto link = Make(setting);
      std::string error;
      ASSERT_TRUE(link->Open(&error)) << error;
      ExpectRaw();
      EXPECT_TRUE(link->Carrier());
      ExpectBytesAsTheyAre(*link);
      link->Release();
      ExpectGivenBack();
      ASSERT_TRUE(link->Open(&error));
      ExpectRaw();
    }
    ExpectGivenBack();
  }
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  termios before_{};
};

}  // namespace kestal::testing
