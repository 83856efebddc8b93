#pragma once

// Reading DOS text files. CR LF, a lone LF and a lone CR each end a line; a Ctrl-Z
// (26) at the end of the data is the end-of-file mark, not a line. Two ways to
// read, as each file format says: a whole line, or an item:
//  - blanks and tabs before an item are skipped;
//  - an unquoted item ends at a comma or the line end, and blanks at its end drop;
//  - an item that begins with a double quote runs to the next double quote,
//    commas included, and the comma or line end after it is passed over;
//  - items run on across lines, and an empty line reads as one empty item.
// A numeric item also ends at a blank, and line ends before it are skipped.

#include <string>
#include <string_view>
#include <vector>

namespace kestal {

class DosTextReader {
 public:
  // `data` must outlive the reader.
  explicit DosTextReader(std::string_view data);

  bool AtEnd() const;
  // The next whole line without its line end; false at the end of the data.
  bool ReadLine(std::string& line);
  // The next text item; false when no item is left.
  bool ReadItem(std::string& item);
  // The next numeric item as its text (the caller parses it); false at the end.
  bool ReadNumberItem(std::string& item);
  // 1-based number of the line on which the last line or item read began.
  int LineNumber() const { return line_number_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  int line_number_ = 0;
  int current_line_ = 1;
};

// A fast forward scan over the lines of text held in memory, by the rules
// above; the listing reader and the sort stage walk large listings with it.
class DosLineScanner {
 public:
  explicit DosLineScanner(std::string_view data) : data_(StripEndMark(data)) {}

  // The data without its trailing end-of-file marks.
  static std::string_view StripEndMark(std::string_view data) {
    while (!data.empty() && data.back() == '\x1a') data.remove_suffix(1);
    return data;
  }

  // At least as many lines as `data` holds (every line but the last ends in a
  // CR, an LF or both), for reserving room for them in one go.
  static size_t CountBound(std::string_view data);

  // The next line without its line end; false when the data is used up.
  bool Next(std::string_view& line);

  // Where the next line starts, as an offset into the stripped data.
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// Splits text into lines by the rules above (Ctrl-Z mark dropped). The views point
// into `data`.
void SplitDosLines(std::string_view data, std::vector<std::string_view>& lines);

}  // namespace kestal
