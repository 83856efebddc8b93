#pragma once

#include <string_view>

namespace kestal {

// Plain text straight to the process's standard output or standard error, for
// the few messages that come before (or after) any console exists.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

// True when standard error is the same file as descriptor `fd` (the same
// terminal, socket or pipe), so that writing there would reach whoever is on
// the other end of `fd`. False for fd -1.
bool StandardErrorIsFileOf(int fd);

}  // namespace kestal
