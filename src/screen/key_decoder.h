#pragma once

// Terminal key bytes to PC keys. A pure matcher: given the bytes read so far, it
// answers with a complete key and how many bytes it took, with "partial" when
// the bytes are the start of a known sequence and more must be read, or with
// "not mine" when an ESC starts something it does not know (the reader then
// takes the ESC as a key of its own). Function, cursor and editing keys become
// their PC scan codes with character 0; plain bytes are characters; DEL, which
// the Backspace key sends, is BS. Bytes above 127 pass as they are.
//
// The reader owns the lone-ESC timeout: ESC followed by nothing for a moment is
// the ESC key.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace kestal {

struct KeyMatch {
  enum class Kind { kKey, kPartial, kNotMine };
  Kind kind = Kind::kNotMine;
  Key key;
  size_t length = 0;  // bytes taken by `key`
};

KeyMatch MatchKey(std::string_view bytes);

// How long the rest of a sequence may take to come before its ESC counts as
// the ESC key.
inline constexpr int kEscTimeoutMs = 50;

// Reads on for TakeKey: appends to `bytes` what comes within `timeoutMs`;
// false when nothing came (or the input has ended).
using MoreBytes = std::function<bool(std::string& bytes, int timeoutMs)>;

// Takes the next key off the front of `bytes`, which holds at least one byte.
// When they are the start of a sequence, `more` is asked for the rest, each
// time for at most `escTimeoutMs`; if the rest never comes, or what came is no
// sequence, the ESC is the ESC key and the bytes after it stay for the next.
Key TakeKey(std::string& bytes, const MoreBytes& more, int escTimeoutMs = kEscTimeoutMs);

// PC scan codes of the keys the program cares about.
namespace scan {
constexpr uint8_t kF1 = 0x3B;
constexpr uint8_t kF5 = 0x3F;
constexpr uint8_t kF8 = 0x42;
constexpr uint8_t kF9 = 0x43;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kF11 = 0x85;
constexpr uint8_t kF12 = 0x86;
constexpr uint8_t kAltF1 = 0x68;
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPgUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPgDn = 0x51;
constexpr uint8_t kIns = 0x52;
constexpr uint8_t kDel = 0x53;
}  // namespace scan

}  // namespace kestal
