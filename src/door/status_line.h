#pragma once

// Rows 24 and 25 of the local screen in a door run, which the caller never
// sees: the caller's name, the speed, the minutes left and the sysop's keys.
// The same code keeps the caller's time: minutes counted from the start minute
// against the allowance of the drop file, carried over midnight, a warning at
// two minutes left, and the end of the door when the time is used up.
//
// A minute number is the seconds since midnight divided by 60; where a whole
// number is needed it is rounded, halves to even.

#include <string>

#include "door/door_context.h"

namespace kestal {

// Row 24 (80 columns): a blank, first and last name, blanks to 28 columns;
// three blanks and "Porchwick" (then three blanks, "Node " and the node, when
// the drop file gives one) to 41 more; the speed to 10; a blank. A name or
// speed too long for its field is cut.
std::string StatusNameRow(const DoorState& state);
// The 4 columns of the time left: a blank or minus sign, the number, blanks.
// A number too wide for them drops the blank, and beyond 9999 or -999 the
// field shows that limit.
std::string TimeField(int timeLeft);
// Row 25 (80 columns): " Time left:", the time field, a blank, the keys.
std::string StatusTimeRow(int timeLeft);

// The minutes of `minutesText` as a number; 0 when it is not one.
double MinutesAllowed(const std::string& minutesText);

// Both status rows redrawn, then the time checks (out of time, the two-minute
// warning). Nothing while the local screen is blanked.
void DrawStatusLine(DoorContext& door);
// The minutes the caller has left now, with their fraction (the count carried
// over midnight first).
double MinutesLeft(DoorContext& door);

// The time left recounted and its field on row 25 rewritten (also on a blanked
// screen), after the carrier test. No time checks. The colours of the door's
// text stay as they were, here and in DrawStatusLine.
void RefreshTimeLeft(DoorContext& door);
// While the door waits for a key: the carrier test, and RefreshTimeLeft when
// the minutes left have changed since they were last shown.
void KeepTimeLeftShown(DoorContext& door);
// "SORRY!!  But you are out of time!!" to both sides, and back to the board.
void OutOfTime(DoorContext& door);
// The two-minute warning to both sides for two seconds, then erased.
void TwoMinuteWarning(DoorContext& door);

}  // namespace kestal
