#include "door/drop_file.h"

#include <vector>

#include "host/ascii.h"
#include "host/dos_text.h"

namespace kestal {

namespace {

// The first item of a line, by the item rule (blanks before it skipped, an
// unquoted item ending at a comma, a quoted one running to its closing quote).
std::string FirstItem(std::string_view line) {
  DosTextReader reader(line);
  std::string item;
  if (!reader.ReadItem(item)) return {};
  return item;
}

}  // namespace

int16_t PortNumberOf(const std::string& comPort) {
  static const char* const kPorts[] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
  for (int i = 0; i < 5; ++i) {
    if (comPort == kPorts[i]) return static_cast<int16_t>(i - 1);
  }
  return 0;
}

void ParseDropFile(std::string_view bytes, DoorState& state) {
  std::vector<std::string_view> lines;
  SplitDosLines(bytes, lines);
  auto item = [&lines](size_t number) { return number <= lines.size() ? FirstItem(lines[number - 1]) : std::string(); };

  // Line 1 (board name), 3 (sysop's last name), 6 (network flag), 9 (city)
  // and 11 (security level) are not used.
  state.sysopFirstName = item(2);
  state.comPort = item(4);
  state.baudText = item(5);
  state.userFirstName = item(7);
  state.userLastName = item(8);
  state.graphics = item(10);
  state.minutesText = item(12);

  if (state.baudText == "0 BAUD") state.baudText = "     Local";
  if (state.graphics == "2") state.graphics = "1";
  state.portNumber = PortNumberOf(state.comPort);
}

std::string ProperName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) {
    shown.push_back(shown.empty() ? UpperAscii(c) : (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c));
  }
  return shown;
}

}  // namespace kestal
