#include "host/dos_pattern.h"

#include "host/ascii.h"

namespace kestal {

bool MatchesDosPattern(std::string_view name, std::string_view pattern) {
  if (pattern == "*.*") return true;

  // Greedy match with one backtrack point: the last "*" seen takes one more
  // character whenever the rest fails. Linear enough for any name.
  size_t n = 0, p = 0;
  size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = p++;
      starName = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kestal
