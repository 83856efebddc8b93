/*
 * Checks the parser that turns a board's drop file into a DoorState, and the helper that puts
 * names into mixed case. Each case is a complete file in one string, usually the standard twelve
 * lines with a single line replaced, and is parsed into a fresh DoorState so that no value can
 * carry over from the case before. The expected fields are then compared one by one, with the
 * case's description in the failure trace.
 */
#include "door/drop_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestal {
namespace {

std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// A drop file as a board writes it, with lines to change per case.
std::vector<std::string> Standard() {
  return {"THE BOARD", "SAM",  "SYSOP", "COM2",      "2400 BAUD,N,8,1", " 0",
          "JOHN",      "DOE",  "ST. LOUIS, MO", "1", "10", "45"};
}

struct Case {
  const char* what;
  std::string bytes;
  // Expected values.
  const char* sysop;
  const char* comPort;
  int port;
  const char* baud;
  const char* first;
  const char* last;
  const char* graphics;
  const char* minutes;
};

// The line number counts from 1, as the case names do, so With(4, "COM0") replaces index 3. It
// must lie between 1 and 12, because the index is not checked.
std::string With(int line, const std::string& text) {
  std::vector<std::string> lines = Standard();
  lines[line - 1] = text;
  return Lines(lines);
}

TEST(DropFile, ReadsEachValueFromItsOwnLine) {
  std::vector<std::string> cutShort = Standard();
  // Eight lines end with the last name, so the city, graphics and minutes lines are gone and the
  // last two expected values are empty.
  cutShort.resize(8);
  const Case cases[] = {
      {"a well-formed file", Lines(Standard()), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"LF-only line ends", Lines(Standard(), "\n"), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"the city's comma shifts nothing", With(9, "ST. LOUIS, MO, USA"), "SAM", "COM2", 1, "2400 BAUD", "JOHN",
       "DOE", "1", "45"},
      {"a bare speed on line 5", With(5, "38400 BAUD"), "SAM", "COM2", 1, "38400 BAUD", "JOHN", "DOE", "1", "45"},
      {"a comma in a name", With(7, "JOHN, JR"), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"a quoted name keeps its comma", With(8, "\"DOE, JR\""), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE, JR",
       "1", "45"},
      {"COM0 is a local log-on", With(4, "COM0"), "SAM", "COM0", -1, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"COM1", With(4, "COM1"), "SAM", "COM1", 0, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"COM3", With(4, "COM3"), "SAM", "COM3", 2, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"COM4", With(4, "COM4"), "SAM", "COM4", 3, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"com2 in lower case is port 0", With(4, "com2"), "SAM", "com2", 0, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"COM5 is port 0", With(4, "COM5"), "SAM", "COM5", 0, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"graphics 2 is ANSI", With(10, "2"), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE", "1", "45"},
      {"graphics 0", With(10, "0"), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE", "0", "45"},
      {"0 BAUD is local", With(5, "0 BAUD,N,8,1"), "SAM", "COM2", 1, "     Local", "JOHN", "DOE", "1", "45"},
      {"a file cut short", Lines(cutShort), "SAM", "COM2", 1, "2400 BAUD", "JOHN", "DOE", "", ""},
      {"an empty file", "", "", "", 0, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorState state;
    ParseDropFile(c.bytes, state);
    EXPECT_EQ(state.sysopFirstName, c.sysop);
    EXPECT_EQ(state.comPort, c.comPort);
    // The number is one below the digit for COM1 to COM4 and -1 for COM0. Names outside that set,
    // "COM5" and lower-case "com2" among them, give 0, the same as COM1.
    EXPECT_EQ(state.portNumber, c.port);
    EXPECT_EQ(state.baudText, c.baud);
    EXPECT_EQ(state.userFirstName, c.first);
    EXPECT_EQ(state.userLastName, c.last);
    EXPECT_EQ(state.graphics, c.graphics);
    EXPECT_EQ(state.minutesText, c.minutes);
  }
}

TEST(DropFileProperName, FirstLetterUpperTheRestLower) {
  // The literal around \x8e is split because B and C are hex digits and would otherwise become
  // part of the escape. That byte comes back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"JOHN", "John"}, {"mcDONALD", "Mcdonald"}, {"", ""}, {"o'BRIEN", "O'brien"}, {"X", "X"}, {"\x8e" "BC", "\x8e" "bc"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(ProperName(name), shown) << name;
}

}  // namespace
}  // namespace kestal
