#pragma once

// Names as messages show them. A listing line can be of any length (a damaged
// listing may hold megabytes without a blank, all of it one name field), so a
// message shows a name cut to one screen line, ending in "..."; the listing
// itself always keeps the name whole.

#include <string>
#include <string_view>

namespace kestal {

// At most this many characters of a name reach a message.
inline constexpr size_t kShownNameLength = 80;

// A listed name as a message shows it: whole when it fits one screen line,
// else its start and "...", kShownNameLength characters in all.
std::string ShownName(std::string_view name);

// A name from the host (a directory entry, an archive member): control
// characters as ^X, so that none reaches the screen or a transcript as a
// terminal command, then cut like ShownName.
std::string ShownHostName(std::string_view name);

}  // namespace kestal
