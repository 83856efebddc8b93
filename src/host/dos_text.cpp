#include "host/dos_text.h"

#include <algorithm>
#include <cstdint>

namespace kestal {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Length of the line end starting at `pos` (CR LF counts as one line end).
size_t LineEndLength(std::string_view data, size_t pos) {
  if (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') return 2;
  return 1;
}

// The first CR or LF in [p, end), or end. Listings run to millions of lines,
// so the search looks at sixteen bytes at a time, two blocks a step: most
// listing lines end within the first few.
const char* FindCrOrLf(const char* p, const char* end) {
  for (; end - p >= 32; p += 32) {
    const unsigned found = LineEndBits16(p) | LineEndBits16(p + 16) << 16;
    if (found != 0) return p + __builtin_ctz(found);
  }
  for (; end - p >= 16; p += 16) {
    if (const unsigned found = LineEndBits16(p); found != 0) return p + __builtin_ctz(found);
  }
  while (p < end && !IsLineEnd(*p)) ++p;
  return p;
}

size_t FindLineEnd(std::string_view data, size_t pos) {
  return static_cast<size_t>(FindCrOrLf(data.data() + pos, data.data() + data.size()) - data.data());
}

}  // namespace

// DOS editors and copy /a leave a Ctrl-Z after the last line; it marks the end
// of the file and is not text.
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

size_t DosLineScanner::CountBound(std::string_view data) {
  size_t bound = 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    // A byte-wide counter per stretch of 255 bytes lets the compiler count on
    // wide registers.
    const size_t stretch = std::min<size_t>(left, 255);
    unsigned char ends = 0;
    for (size_t i = 0; i < stretch; ++i) ends += static_cast<unsigned char>((p[i] == '\n') | (p[i] == '\r'));
    bound += ends;
    p += stretch;
    left -= stretch;
  }
  return bound;
}

bool DosLineScanner::Next(std::string_view& line) {
  if (pos_ >= data_.size()) return false;
  const char* begin = data_.data() + pos_;
  const char* end = FindCrOrLf(begin, data_.data() + data_.size());
  line = std::string_view(begin, static_cast<size_t>(end - begin));
  pos_ += line.size();
  if (pos_ < data_.size()) pos_ += LineEndLength(data_, pos_);
  return true;
}

void SplitDosLines(std::string_view data, std::vector<std::string_view>& lines) {
  lines.clear();
  DosLineScanner scanner(data);
  std::string_view line;
  while (scanner.Next(line)) lines.push_back(line);
}

}  // namespace kestal
