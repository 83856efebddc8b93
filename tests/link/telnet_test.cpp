#include "link/telnet.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/link.h"

namespace kestal {
namespace {

using namespace std::string_literals;

// Telnet bytes, for readable tables.
const std::string IAC = "\xff", DONT = "\xfe", DO = "\xfd", WONT = "\xfc", WILL = "\xfb", SB = "\xfa", SE = "\xf0";
const std::string ECHO_ = "\x01", SGA = "\x03", BINARY = "\x00"s, TTYPE = "\x18", NAWS = "\x1f", LINEMODE = "\x22";

struct Received {
  std::string data;
  std::string answers;
};

Received Receive(TelnetFilter& filter, const std::vector<std::string>& chunks) {
  Received r;
  for (const std::string& chunk : chunks) filter.Receive(chunk, &r.data, &r.answers);
  return r;
}

TEST(TelnetFilterTest, CommandsAreTakenOutAndRequestsAnswered) {
  struct Case {
    const char* what;
    std::vector<std::string> wire;  // as it arrives, read by read
    std::string data;
    std::string answers;
  } cases[] = {
      {"plain data", {"hello\r\0"s}, "hello\r\0"s, ""},
      {"IAC IAC is one 255", {"a" + IAC + IAC + "b"}, "a\xff" "b", ""},
      {"IAC IAC torn", {"a" + IAC, IAC + "b"}, "a\xff" "b", ""},
      {"we echo", {IAC + DO + ECHO_}, "", IAC + WILL + ECHO_},
      {"we suppress go-ahead", {IAC + DO + SGA}, "", IAC + WILL + SGA},
      {"binary out", {IAC + DO + BINARY}, "", IAC + WILL + BINARY},
      {"binary in", {IAC + WILL + BINARY}, "", IAC + DO + BINARY},
      {"the client's go-ahead", {IAC + WILL + SGA}, "", IAC + DO + SGA},
      {"the client does not echo", {IAC + WILL + ECHO_}, "", IAC + DONT + ECHO_},
      {"no terminal type", {IAC + WILL + TTYPE}, "", IAC + DONT + TTYPE},
      {"no window size", {IAC + WILL + NAWS + IAC + SB + NAWS + "\x00\x50\x00\x18"s + IAC + SE + "k"}, "k",
       IAC + DONT + NAWS},
      {"we send no window size", {IAC + DO + NAWS}, "", IAC + WONT + NAWS},
      {"no line mode", {IAC + DO + LINEMODE}, "", IAC + WONT + LINEMODE},
      {"refusals of what was never on", {IAC + DONT + ECHO_ + IAC + WONT + TTYPE}, "", ""},
      {"a request torn across reads", {"a" + IAC, DO, ECHO_ + "b"}, "ab", IAC + WILL + ECHO_},
      {"agreed once, not again", {IAC + DO + ECHO_, IAC + DO + ECHO_}, "", IAC + WILL + ECHO_},
      {"commands", {"a" + IAC + "\xf6" + IAC + "\xf1" + IAC + "\xf4" + IAC + "\xf3" + "b"}, "ab", ""},  // AYT NOP IP BRK
      {"a subnegotiation with IAC IAC inside, torn",
       {"x" + IAC + SB + TTYPE + "\x00"s + "vt" + IAC, IAC + "100" + IAC, SE + "y"}, "xy", ""},
      {"a subnegotiation of an option never agreed", {IAC + SB + "\x27" + "USER" + IAC + SE}, "", ""},
      // Longer than the engine holds: the rest of it is still no data.
      {"a subnegotiation past the engine's buffer", {"a" + IAC + SB + TTYPE + std::string(20000, 'z') + IAC + SE + "b"},
       "ab", ""},
      {"the same torn, with IAC IAC past the buffer",
       {"a" + IAC + SB + TTYPE + std::string(9000, 'z'), std::string(9000, 'z') + IAC, IAC + "zz" + IAC, SE + "b"},
       "ab", ""},
      {"a command inside a subnegotiation does not end it",
       {"a" + IAC + SB + TTYPE + "vt" + IAC + "x" + "not keys" + IAC, WILL + "still not" + IAC + SE + "b"}, "ab", ""},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    const Received r = Receive(filter, c.wire);
    EXPECT_EQ(r.data, c.data) << c.what;
    EXPECT_EQ(r.answers, c.answers) << c.what;
    EXPECT_FALSE(filter.Broken()) << c.what;
  }
}

TEST(TelnetFilterTest, The255ByteIsDoubledOnTheWayOut) {
  struct Case {
    std::string data;
    std::string wire;
  } cases[] = {
      {"plain", "plain"},
      {"\xff", IAC + IAC},
      {"a\xff\xff" "b\r\n", "a" + IAC + IAC + IAC + IAC + "b\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    std::string wire;
    filter.Send(c.data, &wire);
    EXPECT_EQ(wire, c.wire) << testing::PrintToString(c.data);
  }
}

TEST(TelnetFilterTest, CompressedInputThatNobodyAgreedToBreaksTheLink) {
  // Garbage after the start, or a real stream holding IAC DO 93 and text:
  // nothing of it is data or gets an answer, in one piece or byte by byte.
  const std::string start = "ok" + IAC + SB + "\x56" + IAC + SE;
  const std::string stream = "\x78\x9c\xfb\xff\x37\x36\x23\x33\x25\x25\x35\x0f\x00\x1b\xe4\x04\xc6"s;
  for (const std::string& wire : {start + "\x78\x9c garbage" + "more", start + stream + "more"}) {
    for (const size_t piece : {wire.size(), size_t{1}}) {
      TelnetFilter filter;
      std::vector<std::string> chunks;
      for (size_t at = 0; at < wire.size(); at += piece) chunks.push_back(wire.substr(at, piece));
      const Received r = Receive(filter, chunks);
      EXPECT_TRUE(filter.Broken());
      EXPECT_EQ(r.data, "ok");
      EXPECT_EQ(r.answers, "") << "piece of " << piece;
    }
  }
}

TEST(TelnetFilterTest, TheOfferAtTheStartIsAnsweredOnce) {
  struct Case {
    const char* what;
    std::string wire;  // the client's answers to the offer, and what follows
    std::string answers;
  } cases[] = {
      {"the client agrees", IAC + DO + ECHO_ + IAC + DO + SGA, ""},
      // It had agreed with the board already and says so once more, late.
      {"agreed twice", IAC + DO + ECHO_ + IAC + DO + SGA + IAC + DO + ECHO_, ""},
      {"the client refuses to let us echo", IAC + DONT + ECHO_ + IAC + DO + SGA, ""},
      {"a request after the refusal", IAC + DONT + ECHO_ + IAC + DO + ECHO_, IAC + WILL + ECHO_},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    std::string offer;
    filter.Offer(&offer);
    EXPECT_EQ(offer, IAC + WILL + ECHO_ + IAC + WILL + SGA);
    const Received r = Receive(filter, {c.wire + "k"});
    EXPECT_EQ(r.data, "k") << c.what;
    EXPECT_EQ(r.answers, c.answers) << c.what;
  }
}

std::string Drain(int fd) {
  std::string got;
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// The board has negotiated WILL ECHO, WILL SGA, DO TTYPE and DO NAWS before
// handing the socket over; the client's late answers reach the door, which
// has made its own offer of ECHO and SGA at the start and so gives them no
// answer.
TEST(TelnetLinkTest, LateAnswersToTheBoardNeverReachTheProgram) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::string error;
  auto link = MakeLink("telnet:" + std::to_string(fds[0]), &error);
  ASSERT_TRUE(link);
  ASSERT_TRUE(link->Open(&error)) << error;
  const int client = fds[1];

  const std::string late = IAC + DO + ECHO_ + IAC + DO + SGA + IAC + WILL + TTYPE + IAC + WILL + NAWS + IAC + SB +
                           NAWS + "\x00\x50\x00\x18"s + IAC + SE;
  const std::string typed = "y\r\0n\r\n"s + IAC + IAC;
  // Every split of what the client sends gives the same keys.
  const std::string wire = late + typed;
  std::string answers = IAC + WILL + ECHO_ + IAC + WILL + SGA;  // the offer
  for (size_t split = 0; split <= wire.size(); split += 3) {
    // Agreed once and then kept; an offer refused is refused each time.
    answers += IAC + DONT + TTYPE + IAC + DONT + NAWS;
    ASSERT_EQ(write(client, wire.data(), split), static_cast<ssize_t>(split));
    std::string keys;
    char buffer[64];
    int n;
    while ((n = link->Read(buffer, sizeof buffer, 0)) > 0) keys.append(buffer, static_cast<size_t>(n));
    ASSERT_EQ(write(client, wire.data() + split, wire.size() - split), static_cast<ssize_t>(wire.size() - split));
    while ((n = link->Read(buffer, sizeof buffer, 50)) > 0) keys.append(buffer, static_cast<size_t>(n));
    ASSERT_EQ(keys, "y\rn\r\xff") << "split at " << split;
  }
  EXPECT_EQ(Drain(client), answers);

  EXPECT_TRUE(link->Write("\xff\r\n"));
  EXPECT_EQ(Drain(client), IAC + IAC + "\r\n");
  close(client);
  char buffer[8];
  EXPECT_EQ(link->Read(buffer, sizeof buffer, -1), -1);
  EXPECT_FALSE(link->Carrier());
}

}  // namespace
}  // namespace kestal
