#pragma once

// Reading DOS text files. CR LF, a lone LF and a lone CR each end a line; the one
// Ctrl-Z (26) that is the last byte of the data is the end-of-file mark, not
// text (a Ctrl-Z before it is a byte of the last line). Two ways to
// read, as each file format says: a whole line, or an item:
//  - blanks and tabs before an item are skipped;
//  - an unquoted item ends at a comma or the line end, and blanks at its end drop;
//  - an item that begins with a double quote runs to the next double quote,
//    commas included, and the comma or line end after it is passed over;
//  - items run on across lines, and an empty line reads as one empty item.
// A numeric item also ends at a blank, and line ends before it are skipped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

  // The data without its end-of-file mark.
  static std::string_view StripEndMark(std::string_view data) {
    if (!data.empty() && data.back() == '\x1a') data.remove_suffix(1);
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

// Where the CR and LF bytes among the sixteen at `at` are: bit i for byte i.
// Every search for line ends is built on it, so that the processor compares
// sixteen bytes at a time.
inline unsigned LineEndBits16(const char* at) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))));
#else
  unsigned bits = 0;
  for (int i = 0; i < 16; ++i) bits |= static_cast<unsigned>(at[i] == '\r' || at[i] == '\n') << i;
  return bits;
#endif
}

// The same for the 64 bytes at `at`.
inline uint64_t LineEndBits(const char* at) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint64_t>(LineEndBits16(at + 16 * i)) << (16 * i);
  return bits;
}

// Calls line(view) for every line of `data` (its end-of-file mark already
// stripped) from `from`, which must be where a line starts, as DosLineScanner
// would give them. For a pass over a whole large listing: the line ends of 64
// bytes are found at once and taken one after another, where a search for
// each line's end would stop and start again at every line.
template <typename Line>
void ForEachLine(std::string_view data, size_t from, Line&& line) {
  const char* const text = data.data();
  const size_t size = data.size();
  size_t start = from;  // where the line being read starts
  auto endAt = [&](size_t end) {
    line(std::string_view(text + start, end - start));
    start = end + (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? 2 : 1);
  };
  size_t at = from;
  for (; at + 64 <= size; at += 64) {
    for (uint64_t ends = LineEndBits(text + at); ends != 0; ends &= ends - 1) {
      const size_t end = at + static_cast<size_t>(__builtin_ctzll(ends));
      if (end >= start) endAt(end);  // else the LF of a CR LF
    }
  }
  for (; at < size; ++at) {
    if ((text[at] == '\r' || text[at] == '\n') && at >= start) endAt(at);
  }
  if (start < size) line(std::string_view(text + start, size - start));
}

// Splits text into lines by the rules above (Ctrl-Z mark dropped). The views point
// into `data`.
void SplitDosLines(std::string_view data, std::vector<std::string_view>& lines);

}  // namespace kestal
