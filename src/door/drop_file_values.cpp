/*
 * Turns the text lines of a drop file into trimmed strings, bounded numbers and the display texts
 * kept in DoorState. An empty optional means that a line was missing or held no number, and it is
 * passed on as an empty text, which stays distinct from a real 0.
 */
#include "door/drop_file_values.h"

#include <limits>

#include "host/dos_text.h"

namespace kestal {

namespace {

constexpr size_t kSpeedField = 10;

std::string_view Trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

}  // namespace

DropFileLines::DropFileLines(std::string_view bytes) { SplitDosLines(bytes, lines_); }

std::string DropFileLines::Text(size_t number) const {
  // Line numbers start at 1; refusing 0 keeps the index below from wrapping.
  if (number == 0 || number > lines_.size()) return {};
  return std::string(Trimmed(lines_[number - 1]));
}

std::optional<long long> DropFileLines::Number(size_t number, long long low, long long high) const {
  std::optional<long long> value = WholeNumber(Text(number));
  if (!value) return std::nullopt;
  // With a low bound of 0, -5 becomes 0 and so gives the minutes text "0", whereas a missing line
  // gives an empty one.
  if (*value < low) return low;
  if (*value > high) return high;
  return value;
}

std::optional<long long> WholeNumber(std::string_view text) {
  text = Trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr long long kLimit = std::numeric_limits<long long>::max();
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test comes before the multiplication, so the value sticks at the limit instead of
    // overflowing; later characters are still checked for being digits.
    value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
  }
  return negative ? -value : value;
}

std::string MinutesText(std::optional<long long> minutes) { return minutes ? std::to_string(*minutes) : std::string(); }

void TakeCallerName(std::string_view name, DoorState& state) {
  name = Trimmed(name);
  const size_t blank = name.find_first_of(" \t");
  // Without a blank the whole name is the first name. "JOHN  VAN DYKE" splits at the first blank
  // into "JOHN" and "VAN DYKE".
  state.userFirstName = std::string(name.substr(0, blank));
  state.userLastName = blank == std::string_view::npos ? std::string() : std::string(Trimmed(name.substr(blank)));
}

std::string SpeedText(std::optional<long long> speed, std::string_view kind) {
  if (!speed) return {};
  if (*speed > 0) return std::to_string(*speed) + " BAUD";
  // Pads on the left to ten columns: "Local" gets five blanks, "Telnet" four. The size test stops
  // the unsigned subtraction from wrapping for a longer word.
  std::string text(kind.size() < kSpeedField ? kSpeedField - kind.size() : 0, ' ');
  text += kind;
  return text;
}

}  // namespace kestal
