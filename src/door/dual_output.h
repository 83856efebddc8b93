#pragma once

// Everything the door shows goes to both sides: first to the caller (through
// the transmit), then to the local screen (through the ANSI screen writer), so
// that the sysop sees what the caller sees. Rows are counted as the caller's
// screen shows them (a line wider than the screen takes more than one): the
// 23rd brings the "More?" pause. Line ends are counted too: from the 23rd after
// a clear screen on, the local text scrolls within rows 1 to 23, below which
// the status line stands.

#include <string>
#include <string_view>

#include "door/door_context.h"

namespace kestal {

// The door's colour and control sequences.
namespace ansi {
inline constexpr std::string_view kBrightRed = "\x1b[0;1;31m";
inline constexpr std::string_view kBrightGreen = "\x1b[0;1;32m";
inline constexpr std::string_view kBrightYellow = "\x1b[0;1;33m";
inline constexpr std::string_view kBrightBlue = "\x1b[0;1;34m";
inline constexpr std::string_view kBrightCyan = "\x1b[0;1;36m";
inline constexpr std::string_view kBrightWhite = "\x1b[0;1;37m";
inline constexpr std::string_view kWhite = "\x1b[0;37m";
// The cursor goes home too: ANSI.SYS terminals do so on the clear alone, others
// need telling.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";
inline constexpr std::string_view kSaveCursor = "\x1b[s";
inline constexpr std::string_view kRestoreCursor = "\x1b[u";
}  // namespace ansi

// The caller has ANSI (graphics "1").
bool AnsiEnabled(const DoorState& state);

// `text` to the caller, then (unless the local screen is blanked) locally. No
// line end is added.
void DoorPrint(DoorContext& door, std::string_view text);
// DoorPrint for an ANSI caller; nothing for the others.
void DoorPrintAnsi(DoorContext& door, std::string_view text);

// The "More?" check and the local scroll control of one line end; returns the
// CR LF for the caller to print.
std::string DoorLineEnd(DoorContext& door);
// The time refresh (and carrier test) of every line end, and the "More?" pause
// once 23 rows have been shown, outside a chat.
void MoreCheck(DoorContext& door);
// The "More?" prompt as the caller gets it (with colours for an ANSI caller).
std::string_view MorePrompt(const DoorState& state);
// `count` line ends; none for 0 or less.
void DoorNewLines(DoorContext& door, int count);

// Both screens cleared (form feed for a caller without ANSI), the status line
// redrawn with its time checks.
void DoorClearScreen(DoorContext& door);

// `count` destructive backspaces on both sides.
void DoorBackspace(DoorContext& door, int count);
// One typed character on both sides (locally first).
void DoorEcho(DoorContext& door, uint8_t ch);

// The blinking mark at the local cursor while a key is awaited, and its removal.
void MarkCursor(DoorContext& door);
void UnmarkCursor(DoorContext& door);

// The cursor saved and restored on both sides, for ANSI callers only.
void SaveCursorBoth(DoorContext& door);
void RestoreCursorBoth(DoorContext& door);

// Transmits `text`; a refusal means the link has gone, and ends the door.
void TransmitText(DoorContext& door, std::string_view text);

}  // namespace kestal
