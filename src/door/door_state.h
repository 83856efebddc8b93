#pragma once

// The door layer's state for one door run: what the control file and the drop
// file (DORINFOn.DEF, DOOR.SYS or DOOR32.SYS) say about the board, the caller
// and the connection, the caller's time, and the screen, chat and
// line-counting flags of the output.

#include <cstdint>
#include <string>

namespace kestal {

// The caller's line as a drop file names it: DOOR32.SYS carries the
// descriptor the board left open for the door. kNone: the line comes from the
// host's setting, as for the other kinds.
// The highest node number a drop file may give; a higher one is held to it.
inline constexpr int kMaxNode = 65535;

struct DropFileLink {
  enum class Kind { kNone, kSerial, kTelnet };
  Kind kind = Kind::kNone;
  std::string handle;  // as the file gives it
  std::string source;  // the drop file's name, for messages
};

struct DoorState {
  // Control file, lines 1 and 2, read whole.
  std::string boardDirectory;  // holds the drop file, unless one is named
  std::string boardName;       // shown on the way back to the board

  // Drop file.
  std::string sysopFirstName;
  std::string comPort;         // "COM0" for a local log-on, "COM1" to "COM4"
  std::string baudText;        // "2400 BAUD", or "     Local" for "0 BAUD"
  std::string userFirstName;
  std::string userLastName;
  std::string graphics;        // "1": the caller has ANSI ("2" is read as "1")
  std::string minutesText;     // minutes allowed, counted from startMinute
  int node = 0;                // the board's node the caller is on; 0: not given
  DropFileLink link;

  int16_t portNumber = 0;      // COM1 0 .. COM4 3, COM0 -1
  int16_t startMinute = 0;     // minute number at the start or the last midnight
  int16_t timeLeft = 0;        // minutes left, as last computed

  bool screenOff = false;      // local screen blanked (F9)
  bool chatActive = false;     // a sysop chat runs
  bool keepCase = false;       // lines typed keep their case
  bool outOfTimeHandled = false;
  bool warningGiven = false;

  int16_t scrollCount = 0;     // line ends since the last clear screen, up to 23
  int16_t pageCount = 0;       // rows since the last "More?" or clear screen
  int16_t lineColumns = 0;     // columns printed since the last line end
};

}  // namespace kestal
