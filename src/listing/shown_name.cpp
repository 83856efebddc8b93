#include "listing/shown_name.h"

namespace kestal {

namespace {

// `text` whole when it has at most `width` characters, else its start and
// "...", `width` in all.
std::string CutTo(std::string_view text, size_t width) {
  constexpr std::string_view kCut = "...";
  if (text.size() <= width) return std::string(text);
  std::string shown(text.substr(0, width - kCut.size()));
  shown += kCut;
  return shown;
}

}  // namespace

std::string ShownName(std::string_view name) { return CutTo(name, kShownNameLength); }

std::string ShownLine(std::string_view line) { return CutTo(line, kShownLineLength); }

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
