#include "link/link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "link/stream.h"

namespace kestal {
namespace {

using namespace std::string_literals;

std::unique_ptr<Link> Make(const std::string& setting) {
  std::string error;
  auto link = MakeLink(setting, &error);
  EXPECT_TRUE(link) << setting << ": " << error;
  return link;
}

// Everything the link delivers until nothing more comes for `quietMs`.
std::string ReadAll(Link& link, int quietMs = 100) {
  std::string got;
  char buffer[256];
  for (;;) {
    const int n = link.Read(buffer, sizeof buffer, quietMs);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// What has arrived on `fd` until nothing more comes for `quietMs`.
std::string Drain(int fd, int quietMs = 100) {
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

void Send(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(MakeLinkTest, SettingsNameTheTransports) {
  for (const char* good : {"", "stdio", "telnet:5", "fd:0", "tcp:127.0.0.1:23", "tcp:[::1]:2323",
                           "tcp:localhost:65535", "serial:/dev/ttyS0"}) {
    std::string error;
    EXPECT_TRUE(MakeLink(good, &error)) << good << ": " << error;
  }
  struct Case {
    const char* setting;
    const char* error;
  } bad[] = {
      {"modem", "KESTAL_COMM=modem names no link: use stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE"},
      {"STDIO", "KESTAL_COMM=STDIO names no link: use stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE"},
      {"telnet", "KESTAL_COMM=telnet names no link: use stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE"},
      {"telnet:", "KESTAL_COMM=telnet:: \"\" is not a descriptor number"},
      {"telnet:x3", "KESTAL_COMM=telnet:x3: \"x3\" is not a descriptor number"},
      {"fd:-1", "KESTAL_COMM=fd:-1: \"-1\" is not a descriptor number"},
      {"fd:99999999999", "KESTAL_COMM=fd:99999999999: \"99999999999\" is not a descriptor number"},
      {"tcp:host", "KESTAL_COMM=tcp:host: give the board's door port as tcp:HOST:PORT"},
      {"tcp::23", "KESTAL_COMM=tcp::23: give the board's door port as tcp:HOST:PORT"},
      {"tcp:host:0", "KESTAL_COMM=tcp:host:0: give the board's door port as tcp:HOST:PORT"},
      {"tcp:host:65536", "KESTAL_COMM=tcp:host:65536: give the board's door port as tcp:HOST:PORT"},
      {"tcp:host:telnet", "KESTAL_COMM=tcp:host:telnet: give the board's door port as tcp:HOST:PORT"},
      {"serial:", "KESTAL_COMM=serial:: give the device as serial:DEVICE"},
  };
  for (const Case& c : bad) {
    std::string error;
    EXPECT_FALSE(MakeLink(c.setting, &error)) << c.setting;
    EXPECT_EQ(error, c.error);
  }
}

TEST(CrFolderTest, EnterArrivesAsOneCrAcrossReads) {
  struct Case {
    std::vector<std::string> reads;
    std::string delivered;
  } cases[] = {
      {{"a\r\nb"}, "a\rb"},
      {{"a\r\0b"s}, "a\rb"},
      {{"a\r", "\nb"}, "a\rb"},
      {{"a\r", "\0b"s}, "a\rb"},
      {{"\r", "", "\n"}, "\r"},          // an empty read in between changes nothing
      {{"\r\r\n"}, "\r\r"},
      {{"\r\n\n"}, "\r\n"},              // only the LF right after the CR goes
      {{"\r\n\r\n"}, "\r\r"},
      {{"\n\0x"s}, "\n\0x"s},            // LF and NUL on their own stay
      {{"\r", "\r", "\0"s}, "\r\r"},
      {{"\rx\n"}, "\rx\n"},
  };
  for (const Case& c : cases) {
    CrFolder folder;
    std::string got;
    for (std::string read : c.reads) {
      const int n = folder.Fold(read.data(), static_cast<int>(read.size()));
      got.append(read.data(), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, c.delivered) << testing::PrintToString(c.reads);
  }
}

TEST(WaitForInputTest, AnswersTheFirstDescriptorWithNewsOrTimesOut) {
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  const int fds[] = {-1, a[0], b[0]};
  EXPECT_EQ(WaitForInput(fds, 20), -1);
  Send(b[1], "x");
  EXPECT_EQ(WaitForInput(fds, -1), 2);
  close(a[1]);  // a hang-up is news too
  EXPECT_EQ(WaitForInput(fds, 0), 1);
  for (int fd : {a[0], b[0], b[1]}) close(fd);
}

// A link on one end of a socket pair; the test is the board's side.
class SocketLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[1];
    link_ = Make("fd:" + std::to_string(fds[0]));
    std::string error;
    ASSERT_TRUE(link_->Open(&error)) << error;
    linkFd_ = fds[0];
  }
  void TearDown() override {
    link_.reset();
    if (peer_ >= 0) close(peer_);
  }
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }
  std::unique_ptr<Link> link_;
  int linkFd_ = -1;
  int peer_ = -1;
};

TEST_F(SocketLinkTest, BytesGoAsTheyAreAndEnterIsFoldedAcrossReads) {
  EXPECT_TRUE(link_->Carrier());
  EXPECT_EQ(link_->InputFd(), linkFd_);
  EXPECT_TRUE(link_->Write("\x1b[0;1;31m\xff\0\r\n"s));
  EXPECT_EQ(Drain(peer_), "\x1b[0;1;31m\xff\0\r\n"s);

  char buffer[16];
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 30), 0);
  Send(peer_, "a\r");
  EXPECT_EQ(ReadAll(*link_), "a\r");
  Send(peer_, "\n");  // only the folded LF: nothing arrives in time
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 30), 0);
  Send(peer_, "\xff\x03\x13\x11\0"s);
  EXPECT_EQ(ReadAll(*link_), "\xff\x03\x13\x11\0"s);
}

TEST_F(SocketLinkTest, ThePeerClosingLosesTheCarrierForGoodAfterItsLastBytes) {
  Send(peer_, "bye");
  ClosePeer();
  EXPECT_TRUE(link_->Carrier());  // the last keys are still there to read
  char buffer[16];
  ASSERT_EQ(link_->Read(buffer, sizeof buffer, -1), 3);
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, -1), -1);
  EXPECT_FALSE(link_->Carrier());
  EXPECT_FALSE(link_->Write("x"));  // and no SIGPIPE
  EXPECT_EQ(link_->Read(buffer, sizeof buffer, 0), -1);
}

TEST_F(SocketLinkTest, CarrierNoticesAHangUpWithoutReading) {
  ClosePeer();
  EXPECT_FALSE(link_->Carrier());
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(SocketLinkTest, AWriteToAClosedPeerFailsWithoutSigpipe) {
  ClosePeer();
  // The first write may still be taken by the kernel; one of a few fails.
  bool failed = false;
  for (int i = 0; i < 5 && !failed; ++i) failed = !link_->Write("data");
  EXPECT_TRUE(failed);
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(SocketLinkTest, AStalledPeerMakesWriteWaitAndGoingAwayEndsIt) {
  const int small = 4096;
  setsockopt(linkFd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(peer_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::thread board([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ClosePeer();
  });
  // Far more than the buffers hold: Write waits in poll until the peer has gone.
  EXPECT_FALSE(link_->Write(std::string(4 << 20, 'x')));
  board.join();
  EXPECT_FALSE(link_->Carrier());
}

// A peer that stays but reads nothing: the wait is asked about, as it begins
// and then about once a second, and ends when the answer is no.
TEST_F(SocketLinkTest, AStalledPeerIsWaitedForWhileTheWatchAllows) {
  const int small = 4096;
  setsockopt(linkFd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::vector<bool> asked;
  link_->WatchWrites([&asked](bool begins) {
    asked.push_back(begins);
    return asked.size() < 3;
  });
  EXPECT_FALSE(link_->Write(std::string(1 << 20, 'x')));
  EXPECT_EQ(asked, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(link_->Carrier());
}

TEST_F(SocketLinkTest, TheDescriptorIsKeptFromOutsidePrograms) {
  EXPECT_TRUE(fcntl(linkFd_, F_GETFD) & FD_CLOEXEC);
}

TEST(FdLinkTest, OpenRefusesADescriptorThatIsNotALine) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int closedFd = dup(pipeFds[0]);
  close(closedFd);
  struct Case {
    int fd;
    std::string error;
  } cases[] = {
      {closedFd, "KESTAL_COMM=fd:" + std::to_string(closedFd) + ": descriptor " + std::to_string(closedFd) +
                     " is not open"},
      {pipeFds[0], "KESTAL_COMM=fd:" + std::to_string(pipeFds[0]) + ": descriptor " + std::to_string(pipeFds[0]) +
                       " is open for one direction only; the link needs a socket or a terminal"},
  };
  for (const Case& c : cases) {
    auto link = Make("fd:" + std::to_string(c.fd));
    std::string error;
    EXPECT_FALSE(link->Open(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(link->Carrier());
    char buffer[4];
    EXPECT_EQ(link->Read(buffer, 4, 0), -1);
    EXPECT_FALSE(link->Write("x"));
  }
  close(pipeFds[1]);
}

// Standard input and output put on other descriptors for one test, and put
// back, so that the test program's own output is unharmed.
class StdioSwap {
 public:
  StdioSwap(int input, int output) : savedIn_(dup(STDIN_FILENO)), savedOut_(dup(STDOUT_FILENO)) {
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
  }
  ~StdioSwap() {
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    close(savedIn_);
    close(savedOut_);
  }

 private:
  int savedIn_;
  int savedOut_;
};

TEST(StdioLinkTest, PipesCarryTheBytesAndAGoneReaderIsALostCarrier) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  std::string got, sent;
  bool writeAfterClose = true;
  {
    StdioSwap swap(in[0], out[1]);
    auto link = Make("stdio");
    std::string error;
    ASSERT_TRUE(link->Open(&error));
    Send(in[1], "key\r\n");
    got = ReadAll(*link);
    link->Write("screen\r\n");
    sent = Drain(out[0]);
    close(out[0]);  // the board has gone: a write must not end the process
    writeAfterClose = link->Write("more");
    link->Release();
  }
  EXPECT_EQ(got, "key\r");
  EXPECT_EQ(sent, "screen\r\n");
  EXPECT_FALSE(writeAfterClose);

  std::string error;
  bool opened = true;
  {
    StdioSwap swap(in[1], out[1]);  // standard input the wrong way round
    opened = Make("stdio")->Open(&error);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, "KESTAL_COMM=stdio: standard input and output are not open for the caller's line");
  for (int fd : {in[0], in[1], out[1]}) close(fd);
}

// A blocking pipe to a board that reads nothing: the write is still watched,
// through a descriptor of the link's own; the board's stays blocking.
TEST(StdioLinkTest, AWriteToAPipeNobodyReadsIsWatched) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  int looks = 0;
  bool written = true;
  {
    StdioSwap swap(in[0], out[1]);
    auto link = Make("stdio");
    std::string error;
    ASSERT_TRUE(link->Open(&error));
    link->WatchWrites([&looks](bool) { return ++looks < 2; });
    written = link->Write(std::string(1 << 20, 'x'));
    EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(looks, 2);
  for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
}

// A pseudo-terminal: the link's side is the slave, the test is the other side.
class PtyLinkTest : public ::testing::Test {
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
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
  termios before_{};
};

TEST_F(PtyLinkTest, SerialDeviceIsRawForTheRunAndGivenBack) {
  {
    auto link = Make("serial:" + name_);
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

TEST_F(PtyLinkTest, AnInheritedTerminalIsRawForTheRunAndGivenBack) {
  {
    auto link = Make("fd:" + std::to_string(dup(slave_)));  // the link closes its own
    std::string error;
    ASSERT_TRUE(link->Open(&error)) << error;
    ExpectRaw();
    ExpectBytesAsTheyAre(*link);
    link->Release();
    ExpectGivenBack();
    ASSERT_TRUE(link->Open(&error));
    ExpectRaw();
  }
  ExpectGivenBack();
}

TEST_F(PtyLinkTest, SerialCarrierIsTheOtherSideOpen) {
  auto link = Make("serial:" + name_);
  std::string error;
  ASSERT_TRUE(link->Open(&error)) << error;
  EXPECT_TRUE(link->Carrier());
  close(master_);
  master_ = -1;
  // The line is looked at again once its interval has passed.
  std::this_thread::sleep_for(std::chrono::milliseconds(StreamLink::kCarrierLookMs + 5));
  EXPECT_FALSE(link->Carrier());
  char buffer[8];
  EXPECT_EQ(link->Read(buffer, sizeof buffer, 0), -1);
  EXPECT_FALSE(link->Write("x"));
}

TEST_F(PtyLinkTest, SerialHangUpEndsAWaitingRead) {
  auto link = Make("serial:" + name_);
  std::string error;
  ASSERT_TRUE(link->Open(&error)) << error;
  std::thread caller([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(master_);
    master_ = -1;
  });
  char buffer[8];
  EXPECT_EQ(link->Read(buffer, sizeof buffer, -1), -1);
  caller.join();
}

TEST_F(PtyLinkTest, SerialRefusesWhatIsNotATerminal) {
  struct Case {
    std::string device;
    std::string error;
  } cases[] = {
      {"/dev/null", "KESTAL_COMM=serial:/dev/null: /dev/null is not a terminal device"},
      {"/nonexistent/ttyS9", "KESTAL_COMM=serial:/nonexistent/ttyS9: cannot open /nonexistent/ttyS9: No such file or directory"},
  };
  for (const Case& c : cases) {
    auto link = Make("serial:" + c.device);
    std::string error;
    EXPECT_FALSE(link->Open(&error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(link->Carrier());
  }
}

TEST_F(PtyLinkTest, StdioOnATerminalIsRawForTheRunAndGivenBack) {
  // Standard output is the terminal meanwhile: what is seen there is checked
  // once it is back.
  termios raw{}, released{}, again{}, after{};
  std::string got, sent;
  bool opened = false, carrierBeforeHangUp = false, carrierAfterHangUp = true;
  {
    StdioSwap swap(slave_, slave_);
    {
      auto link = Make("stdio");
      std::string error;
      opened = link->Open(&error);
      raw = Now();
      Send(master_, "\x03\x13\x11\x1a\r\n");
      got = ReadAll(*link);
      link->Write("line\r\n\n");
      sent = Drain(master_);
      link->Release();
      released = Now();
      link->Open(&error);
      again = Now();
      // The board's hang-up signal for the terminal is a lost carrier.
      carrierBeforeHangUp = link->Carrier();
      raise(SIGHUP);
      carrierAfterHangUp = link->Carrier();
    }
    after = Now();
  }
  ASSERT_TRUE(opened);
  for (const termios& t : {raw, again}) {
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | IXON));
    EXPECT_FALSE(t.c_oflag & OPOST);
  }
  EXPECT_EQ(got, "\x03\x13\x11\x1a\r");
  EXPECT_EQ(sent, "line\r\n\n");
  EXPECT_TRUE(carrierBeforeHangUp);
  EXPECT_FALSE(carrierAfterHangUp);
  for (const termios& t : {released, after}) {
    EXPECT_EQ(t.c_lflag, before_.c_lflag);
    EXPECT_EQ(t.c_oflag, before_.c_oflag);
  }
}

TEST(TcpLinkTest, ConnectsToTheBoardsPort) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  auto link = Make("tcp:127.0.0.1:" + port);
  std::string error;
  ASSERT_TRUE(link->Open(&error)) << error;
  const int board = accept(listener, nullptr, nullptr);
  ASSERT_GE(board, 0);
  EXPECT_TRUE(link->Write("hello\xff"));
  EXPECT_EQ(Drain(board), "hello\xff");
  Send(board, "y\r\n");
  EXPECT_EQ(ReadAll(*link), "y\r");
  close(board);
  EXPECT_FALSE(link->Carrier());

  // Nobody listens any more.
  close(listener);
  auto refused = Make("tcp:127.0.0.1:" + port);
  EXPECT_FALSE(refused->Open(&error));
  EXPECT_EQ(error, "KESTAL_COMM=tcp:127.0.0.1:" + port + ": cannot connect: Connection refused");
}

}  // namespace
}  // namespace kestal
