/*
 * Runs ParseDoorSys over DOOR.SYS files built in memory and checks the DoorState it fills. A
 * standard file of 31 lines is the base, and most cases change one of the lines that are read;
 * others change the line ends or the length of the file. Unlike DOOR32.SYS, this format names no
 * handle, so the link kind must stay kNone in all cases.
 */
#include "door/door_sys.h"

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

// The 31 lines of DOOR.SYS as a board writes it; those Kestal reads are 1, 2,
// 4, 10, 19 and 20.
std::vector<std::string> Standard() {
  // Lines without a value of their own hold Y, which is neither a number nor a port, so a value
  // taken from a wrong line is likely to show.
  std::vector<std::string> lines(31, "Y");
  lines[0] = "COM1:";
  lines[1] = "19200";
  lines[2] = "8";
  lines[3] = "2";
  lines[9] = "JANE CALLER";
  lines[10] = "SPRINGFIELD, IL";
  lines[14] = "30";
  lines[18] = "45";
  lines[19] = "GR";
  return lines;
}

// Lines count from 1, so With(20, "NG") changes index 19, the graphics line. The number must be
// between 1 and 31.
std::string With(int line, const std::string& text) {
  std::vector<std::string> lines = Standard();
  lines[line - 1] = text;
  return Lines(lines);
}

struct Case {
  const char* what;
  std::string bytes;
  const char* comPort;
  // COM1 gives 0 and COM2 gives 1, COM0 gives -1 for a local log-on, and COM5 falls back to 0
  // although comPort still says COM5.
  int port;
  // A speed of 0 turns the text into Local but leaves the port as it was, so the two can disagree.
  const char* baud;
  const char* first;
  const char* last;
  const char* minutes;
  const char* graphics;
  int node;
};

TEST(DoorSys, TakesTheLinesItUses) {
  std::vector<std::string> cutShort = Standard();
  cutShort.resize(12);
  std::vector<std::string> newer = Standard();
  // The longer form only adds lines at the end, so the first 31 keep their places and the result
  // must be the same.
  newer.resize(52, "0");
  const Case cases[] = {
      {"a caller on COM1", Lines(Standard()), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"LF-only line ends", Lines(Standard(), "\n"), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"the 52-line form", Lines(newer), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"COM0: is a local log-on", With(1, "COM0:"), "COM0", -1, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"the port in lower case", With(1, "com2:"), "COM2", 1, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"COM5: is port 0", With(1, "COM5:"), "COM5", 0, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"speed 0 is local", With(2, "0"), "COM1", 0, "     Local", "JANE", "CALLER", "45", "1", 2},
      {"NG is plain", With(20, "NG"), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "0", 2},
      {"7E is plain", With(20, "7E"), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "0", 2},
      {"gr in lower case is ANSI", With(20, " gr "), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "1", 2},
      {"a graphics value out of range is plain", With(20, "RIP"), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45",
       "0", 2},
      {"a name with a comma and blanks", With(10, " CALLER, JANE  ANN "), "COM1", 0, "19200 BAUD", "CALLER,",
       "JANE  ANN", "45", "1", 2},
      {"a negative node is none", With(4, "-4"), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "45", "1", 0},
      {"a file cut short", Lines(cutShort), "COM1", 0, "19200 BAUD", "JANE", "CALLER", "", "", 2},
      {"an empty file", "", "", 0, "", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // New for each case, so the empty file shows the defaults and not what an earlier case left.
    DoorState state;
    ParseDoorSys(c.bytes, state);
    EXPECT_EQ(state.comPort, c.comPort);
    EXPECT_EQ(state.portNumber, c.port);
    EXPECT_EQ(state.baudText, c.baud);
    EXPECT_EQ(state.userFirstName, c.first);
    EXPECT_EQ(state.userLastName, c.last);
    EXPECT_EQ(state.minutesText, c.minutes);
    EXPECT_EQ(state.graphics, c.graphics);
    EXPECT_EQ(state.node, c.node);
    EXPECT_EQ(state.link.kind, DropFileLink::Kind::kNone);  // the line comes from the host's setting
  }
}

}  // namespace
}  // namespace kestal
