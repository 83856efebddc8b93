#include "platform/dos_text.h"

#include <algorithm>
#include <cstring>

namespace kestal {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Length of the line end starting at `pos` (CR LF counts as one line end).
size_t LineEndLength(std::string_view data, size_t pos) {
  if (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') return 2;
  return 1;
}

size_t FindLineEnd(std::string_view data, size_t pos) {
  while (pos < data.size() && !IsLineEnd(data[pos])) ++pos;
  return pos;
}

}  // namespace

// DOS editors and copy /a leave one or more Ctrl-Z bytes after the last line;
// they mark the end of the file and are not text.
DosTextReader::DosTextReader(std::string_view data) : data_(DosLineScanner::StripEndMark(data)) {}

bool DosTextReader::AtEnd() const { return pos_ >= data_.size(); }

bool DosTextReader::ReadLine(std::string& line) {
  if (AtEnd()) return false;
  line_number_ = current_line_;
  size_t end = FindLineEnd(data_, pos_);
  line.assign(data_.substr(pos_, end - pos_));
  pos_ = end;
  if (pos_ < data_.size()) {
    pos_ += LineEndLength(data_, pos_);
    ++current_line_;
  }
  return true;
}

bool DosTextReader::ReadItem(std::string& item) {
  if (AtEnd()) return false;
  while (pos_ < data_.size() && IsBlank(data_[pos_])) ++pos_;
  line_number_ = current_line_;
  item.clear();

  if (pos_ < data_.size() && data_[pos_] == '"') {
    // A quoted item keeps commas and blanks; it cannot run past its line, so an
    // unclosed quote never swallows the rest of the file.
    size_t start = ++pos_;
    while (pos_ < data_.size() && data_[pos_] != '"' && !IsLineEnd(data_[pos_])) ++pos_;
    item.assign(data_.substr(start, pos_ - start));
    if (pos_ < data_.size() && data_[pos_] == '"') ++pos_;
    // Whatever stands between the closing quote and the separator is passed over.
    while (pos_ < data_.size() && data_[pos_] != ',' && !IsLineEnd(data_[pos_])) ++pos_;
  } else {
    size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != ',' && !IsLineEnd(data_[pos_])) ++pos_;
    size_t end = pos_;
    while (end > start && IsBlank(data_[end - 1])) --end;
    item.assign(data_.substr(start, end - start));
  }

  if (pos_ < data_.size()) {
    if (data_[pos_] == ',') {
      ++pos_;
    } else {
      pos_ += LineEndLength(data_, pos_);
      ++current_line_;
    }
  }
  return true;
}

bool DosTextReader::ReadNumberItem(std::string& item) {
  while (pos_ < data_.size() && (IsBlank(data_[pos_]) || IsLineEnd(data_[pos_]))) {
    if (IsLineEnd(data_[pos_])) {
      pos_ += LineEndLength(data_, pos_);
      ++current_line_;
    } else {
      ++pos_;
    }
  }
  if (AtEnd()) return false;
  line_number_ = current_line_;

  size_t start = pos_;
  while (pos_ < data_.size() && data_[pos_] != ',' && !IsBlank(data_[pos_]) && !IsLineEnd(data_[pos_])) {
    ++pos_;
  }
  item.assign(data_.substr(start, pos_ - start));

  // Take the separator that ends the number, so that a text item read next
  // starts after it (on the next line when the number ended its line).
  while (pos_ < data_.size() && IsBlank(data_[pos_])) ++pos_;
  if (pos_ < data_.size()) {
    if (data_[pos_] == ',') {
      ++pos_;
    } else if (IsLineEnd(data_[pos_])) {
      pos_ += LineEndLength(data_, pos_);
      ++current_line_;
    }
  }
  return true;
}

bool DosLineScanner::Next(std::string_view& line) {
  if (pos_ >= data_.size()) return false;
  const char* begin = data_.data() + pos_;
  size_t rest = data_.size() - pos_;
  const void* lf = std::memchr(begin, '\n', rest);
  size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : rest;
  // A lone CR ends a line too; it is rare, so it is looked for only in the
  // stretch before the next LF.
  const void* cr = std::memchr(begin, '\r', len);
  if (cr) {
    size_t crAt = static_cast<size_t>(static_cast<const char*>(cr) - begin);
    line = std::string_view(begin, crAt);
    pos_ += crAt + 1;
    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
    return true;
  }
  line = std::string_view(begin, len);
  pos_ += len + (lf ? 1 : 0);
  return true;
}

void SplitDosLines(std::string_view data, std::vector<std::string_view>& lines) {
  lines.clear();
  DosLineScanner scanner(data);
  std::string_view line;
  while (scanner.Next(line)) lines.push_back(line);
}

}  // namespace kestal
