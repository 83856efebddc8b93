/*
 * Checks how the bytes a terminal sends become keys, one match at a time from the front of the
 * input. A match is a key with the number of bytes it took, a partial sequence that needs more
 * bytes, or a refusal when what follows ESC starts no sequence. A character comes with scan code
 * 0, and a special key with character 0.
 */
#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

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
    // The messages leave out the leading ESC, which a terminal showing them would act on.
    EXPECT_EQ(m.kind, Kind::kKey) << bytes.substr(1);
    EXPECT_EQ(m.key, (Key{0, c.scan})) << bytes.substr(1);
    EXPECT_EQ(m.length, bytes.size()) << bytes.substr(1);
    // Every shorter start of it asks for more.
    for (size_t n = 1; n < bytes.size(); ++n) {
      // For F5 as ESC [ 1 5 ~ the starts tried are ESC, ESC [, ESC [ 1 and ESC [ 1 5. A lone ESC
      // is therefore partial as well, and the caller has to settle when to stop waiting.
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
    // The ESC behind it shows that a plain byte is matched at once and takes nothing of what
    // follows.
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
    // The length must cover the whole sequence, or the rest of it, such as "5A" of Ctrl-Up, would
    // be read as typed text.
    EXPECT_EQ(m.length, std::string(bytes).size());
  }
  EXPECT_EQ(MatchKey("\x1b[1;5").kind, Kind::kPartial);
  for (const char* bytes : {"\x1bx", "\x1b\x1bx", "\x1b\r", "\x1b[\x01"}) {
    EXPECT_EQ(MatchKey(bytes).kind, Kind::kNotMine) << bytes + 1;
  }
}

}  // namespace
}  // namespace kestal
