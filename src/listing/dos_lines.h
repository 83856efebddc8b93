#pragma once

// A fast forward scan over the lines of a DOS text file held in memory: CR LF, a
// lone LF and a lone CR each end a line; a Ctrl-Z at the end of the data is the
// end-of-file mark. The listing reader and the sort stage share it, so that both
// see the same lines.

#include <cstring>
#include <string_view>

namespace kestal {

class DosLineScanner {
 public:
  explicit DosLineScanner(std::string_view data) : data_(StripEndMark(data)) {}

  static std::string_view StripEndMark(std::string_view data) {
    while (!data.empty() && data.back() == '\x1a') data.remove_suffix(1);
    return data;
  }

  // The next line without its line end; false when the data is used up.
  bool Next(std::string_view& line) {
    if (pos_ >= data_.size()) return false;
    const char* begin = data_.data() + pos_;
    size_t rest = data_.size() - pos_;
    const void* lf = std::memchr(begin, '\n', rest);
    size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : rest;
    // A lone CR ends a line too; it is rare, so look for it only inside the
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

  // Where the next line starts, as an offset into the data.
  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace kestal
