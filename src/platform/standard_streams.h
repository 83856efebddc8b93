#pragma once

#include <string_view>

namespace kestal {

// Plain text straight to the process's standard output or standard error, for
// the few messages that come before (or after) any console exists.
void WriteStandardOutput(std::string_view text);
void WriteStandardError(std::string_view text);

}  // namespace kestal
