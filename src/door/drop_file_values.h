#pragma once

// What the drop files that hold one value a line (DOOR.SYS, DOOR32.SYS) share:
// a value is its line, blanks around it dropped; a line the file does not
// have is empty, and so leaves its value at the default the DORINFO reader
// gives a missing item. Numbers are held within their range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_state.h"

namespace kestal {

class DropFileLines {
 public:
  explicit DropFileLines(std::string_view bytes);

  // Line `number` (from 1) without the blanks around it; empty when missing.
  std::string Text(size_t number) const;
  // Line `number` as a whole number held within [low, high]; nullopt when it
  // is missing or not a number.
  std::optional<long long> Number(size_t number, long long low, long long high) const;
  size_t Count() const { return lines_.size(); }

 private:
  std::vector<std::string_view> lines_;
};

// A whole number (a sign, then digits), blanks around it dropped; one too
// large for a long long is held at its limit. nullopt: no number.
std::optional<long long> WholeNumber(std::string_view text);

// Minutes left beyond this are as good as endless.
inline constexpr long long kMaxMinutes = 1000000000;

// The minutes left as minutesText holds them; empty when not known.
std::string MinutesText(std::optional<long long> minutes);

// The caller's name as one text: its first word is the first name, the rest
// the last name.
void TakeCallerName(std::string_view name, DoorState& state);

// The speed field of the status line: the speed followed by " BAUD", or for 0
// the kind of line (`kind`, "Local", "Telnet" ...) in the field's ten columns,
// as "0 BAUD" shows as "     Local"; empty when the speed is not known.
std::string SpeedText(std::optional<long long> speed, std::string_view kind);

}  // namespace kestal
