#pragma once

#include <string_view>

namespace kestal {

// DOS wildcard match ignoring ASCII case: "*" matches any run of characters (dots
// included), "?" any one character, and "*.*" every name, with or without a dot.
bool MatchesDosPattern(std::string_view name, std::string_view pattern);

}  // namespace kestal
