#include "screen/key_decoder.h"

#include <array>

namespace kestal {

namespace {

struct Sequence {
  std::string_view bytes;
  uint8_t scan;
};

// What the common terminals send, and the PC key each stands for. F1-F10 have
// scan codes 3Bh-44h, F11 and F12 85h and 86h, Alt-F1-F10 68h-71h, Alt-F11 and
// Alt-F12 8Bh and 8Ch.
constexpr Sequence kSequences[] = {
    // F1-F4: xterm (SS3), the VT220 style, the Linux console.
    {"\x1bOP", 0x3B}, {"\x1bOQ", 0x3C}, {"\x1bOR", 0x3D}, {"\x1bOS", 0x3E},
    {"\x1b[11~", 0x3B}, {"\x1b[12~", 0x3C}, {"\x1b[13~", 0x3D}, {"\x1b[14~", 0x3E},
    {"\x1b[[A", 0x3B}, {"\x1b[[B", 0x3C}, {"\x1b[[C", 0x3D}, {"\x1b[[D", 0x3E},
    // F5-F12.
    {"\x1b[[E", 0x3F}, {"\x1b[15~", 0x3F}, {"\x1b[17~", 0x40}, {"\x1b[18~", 0x41},
    {"\x1b[19~", 0x42}, {"\x1b[20~", 0x43}, {"\x1b[21~", 0x44}, {"\x1b[23~", 0x85},
    {"\x1b[24~", 0x86},
    // Alt with F1-F12: xterm's modifier 3, and ESC before the plain key.
    {"\x1b[1;3P", 0x68}, {"\x1b[1;3Q", 0x69}, {"\x1b[1;3R", 0x6A}, {"\x1b[1;3S", 0x6B},
    {"\x1b[11;3~", 0x68}, {"\x1b[12;3~", 0x69}, {"\x1b[13;3~", 0x6A}, {"\x1b[14;3~", 0x6B},
    {"\x1b[15;3~", 0x6C}, {"\x1b[17;3~", 0x6D}, {"\x1b[18;3~", 0x6E}, {"\x1b[19;3~", 0x6F},
    {"\x1b[20;3~", 0x70}, {"\x1b[21;3~", 0x71}, {"\x1b[23;3~", 0x8B}, {"\x1b[24;3~", 0x8C},
    {"\x1b\x1bOP", 0x68}, {"\x1b\x1bOQ", 0x69}, {"\x1b\x1bOR", 0x6A}, {"\x1b\x1bOS", 0x6B},
    {"\x1b\x1b[11~", 0x68}, {"\x1b\x1b[[A", 0x68},
    // Cursor keys, normal and application mode.
    {"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[C", 0x4D}, {"\x1b[D", 0x4B},
    {"\x1bOA", 0x48}, {"\x1bOB", 0x50}, {"\x1bOC", 0x4D}, {"\x1bOD", 0x4B},
    // Home and End in their several forms.
    {"\x1b[H", 0x47}, {"\x1bOH", 0x47}, {"\x1b[1~", 0x47}, {"\x1b[7~", 0x47},
    {"\x1b[F", 0x4F}, {"\x1bOF", 0x4F}, {"\x1b[4~", 0x4F}, {"\x1b[8~", 0x4F},
    // Ins, Del, PgUp, PgDn.
    {"\x1b[2~", 0x52}, {"\x1b[3~", 0x53}, {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51},
};

bool IsCsiFinal(char c) { return c >= 0x40 && c <= 0x7E; }
bool IsCsiParameter(char c) { return c >= 0x20 && c <= 0x3F; }

// A control sequence that the table does not know ("ESC [ ... final" or
// "ESC O x") is taken whole as an extended key without a scan code, so that a
// key like Ctrl-Up never reaches the program as a stray ESC. Returns the
// length, 0 when incomplete, -1 when it is not such a sequence.
int UnknownSequenceLength(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] == 'O') return bytes.size() < 3 ? 0 : (IsCsiFinal(bytes[2]) ? 3 : -1);
  if (bytes[1] != '[') return -1;
  for (size_t i = 2; i < bytes.size(); ++i) {
    if (IsCsiFinal(bytes[i]) && !(i == 2 && bytes[i] == '[')) return static_cast<int>(i + 1);
    if (!IsCsiParameter(bytes[i]) && !(i == 2 && bytes[i] == '[')) return -1;
    if (i > 16) return -1;  // no key sends anything this long
  }
  return 0;
}

}  // namespace

KeyMatch MatchKey(std::string_view bytes) {
  KeyMatch match;
  if (bytes.empty()) {
    match.kind = KeyMatch::Kind::kPartial;
    return match;
  }
  const auto first = static_cast<uint8_t>(bytes[0]);
  if (first != kEscape) {
    match.kind = KeyMatch::Kind::kKey;
    match.key = Key{first == kDelete ? kBackspace : first, 0};
    match.length = 1;
    return match;
  }

  bool partial = bytes.size() == 1;
  for (const Sequence& seq : kSequences) {
    if (bytes.substr(0, seq.bytes.size()) == seq.bytes) {
      match.kind = KeyMatch::Kind::kKey;
      match.key = Key{0, seq.scan};
      match.length = seq.bytes.size();
      return match;
    }
    if (seq.bytes.substr(0, bytes.size()) == bytes) partial = true;
  }
  if (partial) {
    match.kind = KeyMatch::Kind::kPartial;
    return match;
  }
  const int unknown = UnknownSequenceLength(bytes);
  if (unknown == 0) {
    match.kind = KeyMatch::Kind::kPartial;
  } else if (unknown > 0) {
    match.kind = KeyMatch::Kind::kKey;
    match.key = Key{0, 0};
    match.length = static_cast<size_t>(unknown);
  }
  return match;
}

Key TakeKey(std::string& bytes, const MoreBytes& more, int escTimeoutMs) {
  for (;;) {
    const KeyMatch match = MatchKey(bytes);
    if (match.kind == KeyMatch::Kind::kKey) {
      bytes.erase(0, match.length);
      return match.key;
    }
    // Part of a sequence: the rest follows at once when a key sent it. If it
    // does not, the ESC was typed on its own.
    if (match.kind == KeyMatch::Kind::kPartial && more(bytes, escTimeoutMs)) continue;
    bytes.erase(0, 1);
    return Key{kEscape, 0};
  }
}

}  // namespace kestal
