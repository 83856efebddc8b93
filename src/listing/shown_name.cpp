#include "listing/shown_name.h"

namespace kestal {

std::string ShownName(std::string_view name) {
  constexpr std::string_view kCut = "...";
  if (name.size() <= kShownNameLength) return std::string(name);
  std::string shown(name.substr(0, kShownNameLength - kCut.size()));
  shown += kCut;
  return shown;
}

std::string ShownHostName(std::string_view name) {
  // Every character shows as one or two, so a name longer than this is cut in
  // any case; the rest need not be looked at.
  std::string out;
  for (unsigned char c : name.substr(0, 2 * kShownNameLength)) {
    if (c == 127) {
      out += "^?";
    } else if (c < 32) {
      out += '^';
      out += static_cast<char>(c + 64);
    } else {
      out += static_cast<char>(c);
    }
  }
  return ShownName(out);
}

}  // namespace kestal
