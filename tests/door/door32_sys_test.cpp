/*
 * Runs ParseDoor32Sys over the bytes of a drop file and checks the DoorState it fills. A standard
 * file of eleven lines is the base, and most cases replace one line of it, so a failure points at
 * the reading of that line. The other cases cover line ends, a file cut short and an empty one.
 * Expected values show how numbers out of range are held at a limit, while text that is no number
 * counts as no value.
 */
#include "door/door32_sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestal {
namespace {

// The last line gets its line end too. Passing "\n" gives the LF-only form of the same file.
std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// DOOR32.SYS as a board writes it for a telnet caller, with lines to change per case.
std::vector<std::string> Standard() {
  return {"2", "7", "0", "Night Owl BBS v2.1", "42", "Jane Caller", "janec", "30", "45", "1", "3"};
}

// Lines are counted from 1, as in the format, so line must lie between 1 and 11; With(9, "-5")
// replaces the minutes at index 8.
std::string With(int line, const std::string& text) {
  std::vector<std::string> lines = Standard();
  lines[line - 1] = text;
  return Lines(lines);
}

using Kind = DropFileLink::Kind;

struct Case {
  const char* what;
  std::string bytes;
  const char* comPort;
  // A local log-on gives -1 along with COM0. A comm type that is no number leaves 0 with an empty
  // comPort, so 0 alone does not prove there is a line.
  int port;
  Kind link;
  const char* handle;
  // The texts are ten characters wide, padded on the left: four blanks before Telnet, five before
  // Local, none before 38400 BAUD.
  const char* baud;
  const char* first;
  const char* last;
  // Kept as text, after the number was held to its range: -5 becomes 0 and a number of 23 digits
  // becomes 1000000000. It stays empty if the line is absent.
  const char* minutes;
  // Emulation 4 and 99 both end as 1, and -1 ends as 0. The word ANSI is no number and leaves this
  // empty, which is not the same as plain.
  const char* graphics;
  int node;
};

TEST(Door32Sys, TakesEachValueFromItsLine) {
  std::vector<std::string> cutShort = Standard();
  // Six lines keep the name as the last value; minutes and graphics then come out empty and the
  // node 0.
  cutShort.resize(6);
  const Case cases[] = {
      {"a telnet caller", Lines(Standard()), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller", "45", "1", 3},
      {"LF-only line ends", Lines(Standard(), "\n"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller",
       "45", "1", 3},
      {"a serial caller at a speed", With(1, "1"), "COM1", 0, Kind::kSerial, "7", "    Serial", "Jane",
       "Caller", "45", "1", 3},
      {"a local log-on", With(1, "0"), "COM0", -1, Kind::kNone, "", "     Local", "Jane", "Caller", "45", "1", 3},
      {"blanks around the values", With(2, "  7  "), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller",
       "45", "1", 3},
      {"a speed", With(3, "38400"), "COM1", 0, Kind::kTelnet, "7", "38400 BAUD", "Jane", "Caller", "45", "1", 3},
      {"a comm type out of range is held", With(1, "7"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane",
       "Caller", "45", "1", 3},
      {"a comm type that is no number names no line", With(1, "x"), "", 0, Kind::kNone, "", "     Local", "Jane",
       "Caller", "45", "1", 3},
      {"emulation 0 is plain", With(10, "0"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller", "45",
       "0", 3},
      {"emulation 4 is ANSI", With(10, "4"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller", "45", "1",
       3},
      {"emulation above its range is held", With(10, "99"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane",
       "Caller", "45", "1", 3},
      {"emulation below its range is held", With(10, "-1"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane",
       "Caller", "45", "0", 3},
      {"emulation that is no number", With(10, "ANSI"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane",
       "Caller", "45", "", 3},
      {"negative minutes are none", With(9, "-5"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller", "0",
       "1", 3},
      {"endless minutes are held", With(9, "99999999999999999999999"), "COM1", 0, Kind::kTelnet, "7", "    Telnet",
       "Jane", "Caller", "1000000000", "1", 3},
      {"a node beyond its range is held", With(11, "70000"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane",
       "Caller", "45", "1", 65535},
      {"a name with commas and blanks", With(6, "  Doe, John   Q.  "), "COM1", 0, Kind::kTelnet, "7", "    Telnet",
       "Doe,", "John   Q.", "45", "1", 3},
      {"one word of name", With(6, "Cher"), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Cher", "", "45", "1", 3},
      {"a file cut short", Lines(cutShort), "COM1", 0, Kind::kTelnet, "7", "    Telnet", "Jane", "Caller", "", "", 0},
      {"an empty file", "", "", 0, Kind::kNone, "", "", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each case, so a value that was not read shows its default and not the one of
    // the case before.
    DoorState state;
    ParseDoor32Sys(c.bytes, state);
    EXPECT_EQ(state.comPort, c.comPort);
    EXPECT_EQ(state.portNumber, c.port);
    EXPECT_EQ(state.link.kind, c.link);
    EXPECT_EQ(state.link.handle, c.handle);
    EXPECT_EQ(state.baudText, c.baud);
    EXPECT_EQ(state.userFirstName, c.first);
    EXPECT_EQ(state.userLastName, c.last);
    EXPECT_EQ(state.minutesText, c.minutes);
    EXPECT_EQ(state.graphics, c.graphics);
    EXPECT_EQ(state.node, c.node);
    // The same for all cases, even the empty file, so it does not depend on a line being there.
    EXPECT_EQ(state.sysopFirstName, "Sysop");
  }
}

}  // namespace
}  // namespace kestal
