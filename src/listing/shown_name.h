#pragma once

// Names and messages as the screens show them. A listing line can be of any
// length (a damaged listing may hold megabytes without a blank, all of it one
// name field), so a message shows a name cut to one screen line, ending in
// "..."; the listing itself always keeps the name whole. A message built from
// names and paths is cut the same way to the 79 columns that a line of an
// 80-column screen holds without wrapping; a transcript keeps it whole.

#include <string>
#include <string_view>

namespace kestal {

// At most this many characters of a name reach a message.
inline constexpr size_t kShownNameLength = 80;

// A listed name as a message shows it: whole when it fits one screen line,
// else its start and "...", kShownNameLength characters in all.
std::string ShownName(std::string_view name);

// At most this many columns of a message line reach a screen.
inline constexpr size_t kShownLineLength = 79;

// A message line as a screen shows it: whole when it fits, else its start and
// "...", kShownLineLength characters in all.
std::string ShownLine(std::string_view line);

// A name from the host (a directory entry, an archive member): control
// characters as ^X, so that none reaches the screen or a transcript as a
// terminal command, then cut like ShownName.
std::string ShownHostName(std::string_view name);

}  // namespace kestal
