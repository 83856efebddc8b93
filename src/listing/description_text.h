#pragma once

// The text of a description file that an upload carries (FILE_ID.DIZ,
// DESC.SDI), made fit for a listing. It is outside input, written for a
// screen: CP437 stays as it is, but nothing that would steer a terminal or
// break a listing line may reach the listing.
//
// - Lines end at CR LF, LF or a lone CR; the first Ctrl-Z ends the text (what
//   follows it is an editor's record of the file, not text).
// - ANSI sequences are removed: a CSI sequence (ESC "[" ... final byte), a
//   string sequence (ESC "]", "P", "X", "^" or "_" up to BEL or ESC "\"), and
//   any other ESC with the byte after it. A cursor move forward (ESC "[" n
//   "C"), which ANSI editors write in place of a run of blanks, becomes those
//   blanks.
// - A tab becomes blanks up to the next column of eight; every other control
//   character (codes 0 to 31 and 127) is removed.
// - Trailing blanks are dropped, and so is every line that is left empty: a
//   line of blanks in a listing is no continuation line (the check drops it
//   and the sort parts it from its entry).
// - At most kMaxDescriptionLines lines are kept, each of at most
//   kMaxDescriptionLength characters; the counts say what was cut.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestal {

inline constexpr size_t kMaxDescriptionLines = 10;

struct DescriptionText {
  std::vector<std::string> lines;  // none when the text holds nothing
  size_t linesFound = 0;           // lines of text before any were cut
  size_t linesShortened = 0;       // of those kept, the lines cut to their limit
};

DescriptionText CleanDescriptionText(std::string_view bytes);

}  // namespace kestal
