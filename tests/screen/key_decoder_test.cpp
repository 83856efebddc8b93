#include "screen/key_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "screen/terminal.h"

namespace kestal {
namespace {

using Kind = KeyMatch::Kind;

TEST(KeyDecoderTest, SequencesBecomePcScanCodes) {
  struct Case {
    const char* bytes;
    uint8_t scan;
  } cases[] = {
      {"\x1bOP", scan::kF1},      {"\x1b[11~", scan::kF1},   {"\x1b[[A", scan::kF1},
      {"\x1bOS", 0x3E},           {"\x1b[14~", 0x3E},        {"\x1b[[D", 0x3E},
      {"\x1b[15~", scan::kF5},    {"\x1b[[E", scan::kF5},    {"\x1b[17~", 0x40},
      {"\x1b[19~", scan::kF8},    {"\x1b[20~", scan::kF9},   {"\x1b[21~", scan::kF10},
      {"\x1b[23~", scan::kF11},   {"\x1b[24~", scan::kF12},
      {"\x1b[1;3P", scan::kAltF1}, {"\x1b\x1bOP", scan::kAltF1}, {"\x1b[11;3~", scan::kAltF1},
      {"\x1b[A", scan::kUp},      {"\x1b[B", scan::kDown},   {"\x1b[C", scan::kRight},
      {"\x1b[D", scan::kLeft},    {"\x1bOA", scan::kUp},     {"\x1bOD", scan::kLeft},
      {"\x1b[H", scan::kHome},    {"\x1b[1~", scan::kHome},  {"\x1bOH", scan::kHome},
      {"\x1b[F", scan::kEnd},     {"\x1b[4~", scan::kEnd},   {"\x1bOF", scan::kEnd},
      {"\x1b[5~", scan::kPgUp},   {"\x1b[6~", scan::kPgDn},  {"\x1b[2~", scan::kIns},
      {"\x1b[3~", scan::kDel},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes;
    const KeyMatch m = MatchKey(bytes + "x");  // what follows is not taken
    EXPECT_EQ(m.kind, Kind::kKey) << bytes.substr(1);
    EXPECT_EQ(m.key, (Key{0, c.scan})) << bytes.substr(1);
    EXPECT_EQ(m.length, bytes.size()) << bytes.substr(1);
    // Every shorter start of it asks for more.
    for (size_t n = 1; n < bytes.size(); ++n) {
      EXPECT_EQ(MatchKey(bytes.substr(0, n)).kind, Kind::kPartial) << bytes.substr(1, n - 1);
    }
  }
}

TEST(KeyDecoderTest, PlainBytesAreCharacters) {
  struct Case {
    char byte;
    uint8_t ch;
  } cases[] = {{'a', 'a'}, {'\r', 13}, {'\t', 9}, {'\x7f', 8}, {'\b', 8}, {'\xc3', 0xC3}, {'\x03', 3}};
  for (const Case& c : cases) {
    const KeyMatch m = MatchKey(std::string(1, c.byte) + "\x1b");
    EXPECT_EQ(m.kind, Kind::kKey);
    EXPECT_EQ(m.key, (Key{c.ch, 0})) << int(static_cast<uint8_t>(c.byte));
    EXPECT_EQ(m.length, 1u);
  }
}

TEST(KeyDecoderTest, UnknownSequencesAreTakenWholeAndEscWithOtherBytesIsNotMine) {
  // Ctrl-Up and the like: one extended key without a scan code, never a stray ESC.
  for (const char* bytes : {"\x1b[1;5A", "\x1b[99~", "\x1bOx", "\x1b[[Z"}) {
    const KeyMatch m = MatchKey(bytes);
    EXPECT_EQ(m.kind, Kind::kKey) << bytes + 1;
    EXPECT_EQ(m.key, (Key{0, 0}));
    EXPECT_EQ(m.length, std::string(bytes).size());
  }
  EXPECT_EQ(MatchKey("\x1b[1;5").kind, Kind::kPartial);
  for (const char* bytes : {"\x1bx", "\x1b\x1bx", "\x1b\r", "\x1b[\x01"}) {
    EXPECT_EQ(MatchKey(bytes).kind, Kind::kNotMine) << bytes + 1;
  }
}

// The reader over a pipe, which delivers bytes as a terminal in raw mode does.
class KeyReaderTest : public ::testing::Test {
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

TEST_F(KeyReaderTest, SequenceTornAcrossReadsIsOneKey) {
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

TEST_F(KeyReaderTest, LoneEscIsEscAfterTheTimeout) {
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

TEST_F(KeyReaderTest, PollTakesOnlyWhatIsThereAndInputEnds) {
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

TEST_F(KeyReaderTest, PipeKeysTurnEveryLineEndIntoOneCr) {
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

TEST(PipeKeysTest, ALineEndDirectlyAfterAOneKeyAnswerBelongsToIt) {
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

}  // namespace
}  // namespace kestal
