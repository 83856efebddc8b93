#pragma once

// Keys in a door run: one keystroke from the caller or the local keyboard,
// turned into a character code, with the sysop's hot keys (local keyboard only)
// carried out on the way: Alt-F1 the door's notice, F10 chat, F9 local screen
// off and on, F8 back to the board, F5 the sysop's shell. While it waits for the
// caller it watches the link and the clock: a hang-up ends the door at once, and
// two to three idle minutes end it with the inactivity message.

#include <string>

#include "door/door_context.h"
#include "screen/console.h"

namespace kestal {

// The key value as a serial driver delivers it: the character in the low byte,
// the scan code of an extended key in the high byte (the low byte then 0).
uint16_t RawKeyValue(const Key& key);

// What a raw value gives the program: the character of a plain key, 0 for an
// extended key (`*scan` gets its scan code, else 0); then only 3 to 126 pass,
// Tab as a blank and a lone LF as Enter (CR), everything else as 0.
int ConvertRawKey(uint16_t raw, uint8_t* scan);

// One key: 0 (no usable key) or a character code 3 to 126, never Tab. The
// caller's cursor and function keys come as one key each, 0; DEL is BS. Waits;
// may end the door (a hang-up, inactivity, F8). After the sysop's chat or
// shell, what waited for an answer is shown again.
int DoorGetKey(DoorContext& door);

// The answer to a one-key question: DoorGetKey, and a line end that the
// caller sent with the key, in the same burst (a terminal in line mode sends
// "x" CR LF), is taken with it.
int DoorGetOneKey(DoorContext& door);

// Edits `text` until Enter (CR or LF) with the program's line editor: only
// printable text is stored, BS and DEL take back a character, typing past
// `maxLength` is ignored, letters keep their case when keepCase is set
// (otherwise the line is upper-cased).
void DoorInputLine(DoorContext& door, std::string& text, int maxLength);

// From now on, a transmit that waits for a caller who takes nothing gives up
// once the caller's time is used up or after as many idle minutes as a wait
// for a key allows: the door then ends as at a lost carrier, since nothing
// more can reach the caller.
void WatchOutputWaits(DoorContext& door);

// "USER INACTIVITY TIMEOUT." and back to the board.
[[noreturn]] void InactivityTimeout(DoorContext& door);

// F9: the local screen blanked, or shown again.
void ToggleLocalScreen(DoorContext& door);

// The notice of Alt-F1, one line naming the door layer and Kestal's version.
std::string DoorNotice(const DoorContext& door);

}  // namespace kestal
