#include "screen/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "screen/key_decoder.h"

namespace kestal {
namespace {

// A pseudo-terminal: the program's side is `slave`, the test reads and types on
// `master` as the terminal emulator would.
class TerminalPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, name_, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave_, &t);
    before_ = t;
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    close(master_);
  }
  // Everything the program side has written so far.
  std::string Drain() {
    std::string out;
    char buffer[4096];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 50) > 0) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  termios Now() {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  int master_ = -1;
  int slave_ = -1;
  char name_[256] = {};
  termios before_{};
};

TEST_F(TerminalPty, RawModeKeepsSignalsAndIsGivenBack) {
  ASSERT_TRUE(before_.c_lflag & ICANON);
  {
    TerminalMode terminal(slave_, slave_, TerminalMode::Mode{true, true});
    const termios raw = Now();
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_iflag & ICRNL);  // Enter arrives as CR
    EXPECT_TRUE(raw.c_lflag & ISIG);    // Ctrl-C still interrupts
    EXPECT_NE(Drain().find("\x1b[?1049h"), std::string::npos);

    terminal.Restore();
    EXPECT_EQ(Now().c_lflag, before_.c_lflag);
    EXPECT_NE(Drain().find("\x1b[?1049l"), std::string::npos);
    terminal.Restore();  // twice is once
    EXPECT_EQ(Drain(), "");

    // An outside program that leaves the terminal without echo changes nothing
    // of what is given back at the end.
    termios changed = Now();
    changed.c_lflag &= ~ECHO;
    tcsetattr(slave_, TCSANOW, &changed);
    terminal.Reenter();
    EXPECT_FALSE(Now().c_lflag & ICANON);
    Drain();
  }
  // The destructor gives everything back.
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
  EXPECT_EQ(Now().c_iflag, before_.c_iflag);
  EXPECT_NE(Drain().find("\x1b[?1049l"), std::string::npos);
}

TEST_F(TerminalPty, FinishLeavesTheLastScreenAndTheNotesOnTheNormalScreen) {
  auto terminal = std::make_shared<TerminalMode>(slave_, slave_, TerminalMode::Mode{true, true});
  Console console(std::make_unique<TerminalOutput>(terminal), std::make_unique<TerminalKeys>(slave_, terminal));
  console.PrintLine("Thank you for using Kestal 1.70   ");
  console.Locate(3, 5);
  console.Print("\x01 end");
  console.AddNote("a note");
  console.Flush();
  Drain();
  console.Finish();
  const std::string out = Drain();
  const size_t left = out.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  // Trailing blanks and the empty rows below the last text are dropped.
  EXPECT_EQ(out.substr(left + 8), "Thank you for using Kestal 1.70\r\n\r\n    \u263A end\r\na note\r\n");
  EXPECT_EQ(Now().c_lflag, before_.c_lflag);
}

TEST_F(TerminalPty, DeviceConsoleReadsDecodedKeys) {
  EXPECT_EQ(MakeDeviceConsole("/nonexistent/tty"), nullptr);
  EXPECT_EQ(MakeDeviceConsole("/dev/null"), nullptr);  // not a terminal
  auto console = MakeDeviceConsole(name_);
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(write(master_, "\x1b[21~a\r", 7), 7);
  EXPECT_EQ(console->WaitKey(), (Key{0, 0x44}));
  EXPECT_EQ(console->WaitKey(), (Key{'a', 0}));
  EXPECT_EQ(console->WaitKey(), (Key{'\r', 0}));
  console->Finish();
  Drain();
}

// The reader over a pipe, which delivers bytes as a terminal in raw mode does.
class TerminalKeyReader : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Send(std::string_view bytes) { ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void EndInput() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(TerminalKeyReader, SequenceTornAcrossReadsIsOneKey) {
  TerminalKeys keys(fds_[0], nullptr, 2000);
  Send("\x1b[1");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Send("5~a");
  });
  EXPECT_EQ(keys.Wait(), (Key{0, scan::kF5}));
  rest.join();
  EXPECT_EQ(keys.Wait(), (Key{'a', 0}));
}

TEST_F(TerminalKeyReader, LoneEscIsEscAfterTheTimeout) {
  TerminalKeys keys(fds_[0], nullptr, 20);
  Send("\x1b");
  EXPECT_EQ(keys.Wait(), (Key{27, 0}));
  Send("\x1b");
  EXPECT_EQ(keys.Poll(), (Key{27, 0}));  // the abort check sees it too
  // An ESC and a key that no sequence starts with: two keys.
  Send("\x1bq");
  EXPECT_EQ(keys.Wait(), (Key{27, 0}));
  EXPECT_EQ(keys.Wait(), (Key{'q', 0}));
  // A sequence start that stops short: the ESC, then the rest as characters.
  Send("\x1b[");
  EXPECT_EQ(keys.Wait(), (Key{27, 0}));
  EXPECT_EQ(keys.Wait(), (Key{'[', 0}));
}

TEST_F(TerminalKeyReader, PollTakesOnlyWhatIsThereAndInputEnds) {
  TerminalKeys keys(fds_[0], nullptr, 20);
  EXPECT_EQ(keys.Poll(), std::nullopt);
  Send("x\x1b[A");
  EXPECT_EQ(keys.Poll(), (Key{'x', 0}));
  EXPECT_EQ(keys.Poll(), (Key{0, scan::kUp}));
  EXPECT_EQ(keys.Poll(), std::nullopt);
  Send("z\x1b");
  EndInput();
  EXPECT_EQ(keys.Wait(), (Key{'z', 0}));
  EXPECT_EQ(keys.Wait(), (Key{27, 0}));
  EXPECT_EQ(keys.Wait(), std::nullopt);
  EXPECT_EQ(keys.Wait(), std::nullopt);
}

TEST_F(TerminalKeyReader, PipeKeysTurnEveryLineEndIntoOneCr) {
  PipeKeys keys(fds_[0]);
  Send("a\r\nb\nc\rd\r\r\n\n\x1b");
  EXPECT_EQ(keys.Poll(), std::nullopt);  // reads nothing
  std::string got;
  while (std::optional<Key> key = keys.Wait()) {
    got.push_back(static_cast<char>(key->ch));
    EXPECT_EQ(key->scan, 0);
    if (got.size() == 9) EndInput();
  }
  EXPECT_EQ(got, "a\rb\rc\rd\r\r\r\x1b");
}

TEST(TerminalPipeKeys, ALineEndDirectlyAfterAOneKeyAnswerBelongsToIt) {
  // `calls`: O a one-key answer, W any other wait (a typed line). `keys`: what
  // the waits delivered, Enter as \r, until the input ended.
  struct Case {
    const char* input;
    const char* calls;
    const char* keys;
  } cases[] = {
      {"r\nk\n", "OOO", "rk"},               // one answer a line
      {"r\r\nk\r\n", "OOO", "rk"},           // DOS line ends
      {"r\n\nk\n", "OOOO", "r\rk"},         // an empty line is Enter
      {"\nk\n", "OOO", "\rk"},               // Enter's own line end is taken once
      {"rk", "OOO", "rk"},                   // keys without line ends
      {"r\rk", "OOOO", "r\rk"},              // a lone CR is an Enter of its own
      {"z\nk\n", "OOO", "zk"},               // an answer that brings up the help
      {"r\nNew file\nx\n", "OWWWWWWWWWOO", "rNew file\rx"},
      {"abc\n", "WWWWW", "abc\r"},           // a typed line keeps its Enter
      {"ab\n", "OWWW", "ab\r"},              // a line end not directly after the answer
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = c.input;
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    PipeKeys keys(fds[0]);
    std::string got;
    bool ended = false;
    for (const char* call = c.calls; *call != '\0'; ++call) {
      std::optional<Key> key = *call == 'O' ? keys.WaitOneKey() : keys.Wait();
      if (!key) {
        ended = true;
        break;
      }
      got.push_back(static_cast<char>(key->ch));
    }
    EXPECT_TRUE(ended) << c.input;
    EXPECT_EQ(got, c.keys) << c.input;
    close(fds[0]);
  }
}

// The transcript as it reaches a file.
std::string ReadAll(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  return out;
}

TEST(TerminalTranscript, PlainTextLinesWithoutDecoration) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    Console console(std::make_unique<TranscriptOutput>(fileno(file)), std::make_unique<PipeKeys>(-1));
    console.SetColours(14, 1);
    console.PrintLine("Caf\x82 \xcd\xcd");
    console.PlaceText(20, 1, "progress 1 of 9");
    console.Locate(4, 1);
    console.Print("Description: ");
    console.Beep();
    console.Print(std::string(100, 'x'));  // a line longer than the screen stays whole
    console.NewLine();
    console.AddNote("note one");
    console.Finish();
  }
  EXPECT_EQ(ReadAll(file), "Caf\u00e9 \u2550\u2550\nDescription: " + std::string(100, 'x') + "\nnote one\n");
  std::fclose(file);
}

TEST(TerminalTranscript, ClearScreensAnswersAndTheEndStartOnAFreshLine) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    Console console(std::make_unique<TranscriptOutput>(fileno(file)), std::make_unique<PipeKeys>(-1));
    console.Print("Description: ");  // input ended inside the typed line
    console.ClearWindow();
    console.PrintLine("Thank you");
    console.ClearWindow();  // on a fresh line already: no empty line
    console.Print("Remove? [r/K/q]");
    console.ShowAnswer("K");
    console.PrintLine("Question [C/a/q]");
    console.ShowAnswer("C");
    console.Print("Press any key");
    console.AddNote("a note");
    console.SetClosingLines({"", "Run summary:", "  a note"});
    console.Finish();
  }
  EXPECT_EQ(ReadAll(file),
            "Description: \nThank you\nRemove? [r/K/q]\n> K\nQuestion [C/a/q]\n> C\nPress any key\n"
            "\nRun summary:\n  a note\n");
  std::fclose(file);
}

TEST(TerminalTranscript, FlushedBeforeEveryWait) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  Console console(std::make_unique<TranscriptOutput>(fileno(file)), std::make_unique<PipeKeys>(fds[0]));
  console.Print("Remove entry? [r/K/q]");
  EXPECT_EQ(ReadAll(file), "");  // buffered until the wait
  EXPECT_EQ(console.WaitKey(), (Key{'y', 0}));
  EXPECT_EQ(ReadAll(file), "Remove entry? [r/K/q]");
  close(fds[0]);
  close(fds[1]);
  console.Finish();
  std::fclose(file);
}

}  // namespace
}  // namespace kestal
