#include "listing/description_text.h"

#include <algorithm>

#include "listing/listing_table.h"

namespace kestal {

namespace {

constexpr unsigned char kEsc = 27;
constexpr unsigned char kBell = 7;
constexpr unsigned char kTab = 9;
constexpr unsigned char kEndOfFile = 26;  // Ctrl-Z
constexpr size_t kLineLimit = static_cast<size_t>(kMaxDescriptionLength);
constexpr size_t kTabColumns = 8;

bool IsLineEnd(unsigned char c) { return c == '\r' || c == '\n'; }

// The lines as they are made: what is past a line's limit is only noted.
class LineCollector {
 public:
  explicit LineCollector(DescriptionText& text) : text_(text) {}

  void Add(unsigned char c) {
    if (line_.size() < kLineLimit) {
      line_ += static_cast<char>(c);
    } else if (c != ' ') {
      overflow_ = true;
    }
  }
  void AddBlanks(size_t count) {
    const size_t room = kLineLimit - std::min(kLineLimit, line_.size());
    line_.append(std::min(count, room), ' ');
  }
  size_t Column() const { return line_.size(); }

  void EndLine() {
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    if (!line_.empty()) {
      ++text_.linesFound;
      if (text_.lines.size() < kMaxDescriptionLines) {
        if (overflow_) ++text_.linesShortened;
        text_.lines.push_back(std::move(line_));
      }
    }
    line_.clear();
    overflow_ = false;
  }

 private:
  DescriptionText& text_;
  std::string line_;
  bool overflow_ = false;  // text beyond the limit
};

enum class State { kText, kEscape, kControlSequence, kString };

// The text, byte by byte. Each state other than kText first says whether the
// byte is its own; a byte it gives back is text.
class Cleaner {
 public:
  explicit Cleaner(DescriptionText& text) : lines_(text) {}

  // Takes the byte at `i` (and a LF after a CR with it); false at the end of
  // the text.
  bool Take(std::string_view bytes, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    bool taken = false;
    switch (state_) {
      case State::kEscape:
        taken = TakenByEscape(c);
        break;
      case State::kControlSequence:
        taken = TakenByControlSequence(c);
        break;
      case State::kString:
        taken = TakenByString(c);
        break;
      case State::kText:
        break;
    }
    return taken || TakeText(bytes, i);
  }
  void Finish() { lines_.EndLine(); }

 private:
  bool TakenByEscape(unsigned char c) {
    if (c == '[') {
      state_ = State::kControlSequence;
      first_ = 0;
      inFirst_ = true;
      plain_ = true;
      return true;
    }
    if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
      state_ = State::kString;
      return true;
    }
    state_ = State::kText;
    // A control character after ESC is itself again (a line end stays one).
    return c >= 32;
  }

  bool TakenByControlSequence(unsigned char c) {
    if (c >= '0' && c <= '9') {
      if (inFirst_) first_ = std::min<size_t>(first_ * 10 + (c - '0'), kLineLimit);
      return true;
    }
    if (c >= 0x3A && c <= 0x3F) {  // separators and private markers
      if (c == ';') {
        inFirst_ = false;
      } else {
        plain_ = false;
      }
      return true;
    }
    if (c >= 0x20 && c <= 0x2F) {  // intermediate bytes
      plain_ = false;
      return true;
    }
    state_ = State::kText;
    if (c >= 0x40 && c <= 0x7E) {
      if (c == 'C' && plain_) lines_.AddBlanks(first_ == 0 ? 1 : first_);
      return true;
    }
    // Not a sequence after all: the byte is text again.
    return false;
  }

  bool TakenByString(unsigned char c) {
    // Ends at BEL or at the ESC of its terminator; a line end or the end of
    // the text ends it too, so that a stray opener cannot swallow the rest of
    // the file.
    if (c == kBell) {
      state_ = State::kText;
      return true;
    }
    if (c == kEsc) {
      state_ = State::kEscape;
      return true;
    }
    if (!IsLineEnd(c) && c != kEndOfFile) return true;
    state_ = State::kText;
    return false;
  }

  bool TakeText(std::string_view bytes, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == kEndOfFile) return false;
    if (c == '\r') {
      lines_.EndLine();
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      lines_.EndLine();
    } else if (c == kEsc) {
      state_ = State::kEscape;
    } else if (c == kTab) {
      lines_.AddBlanks(kTabColumns - lines_.Column() % kTabColumns);
    } else if (c >= 32 && c != 127) {
      lines_.Add(c);
    }
    return true;
  }

  LineCollector lines_;
  State state_ = State::kText;
  // Of a control sequence: its first parameter, and whether it is one that
  // moves the cursor forward (no private marker, no intermediate byte).
  size_t first_ = 0;
  bool inFirst_ = true;
  bool plain_ = true;
};

}  // namespace

DescriptionText CleanDescriptionText(std::string_view bytes) {
  DescriptionText text;
  Cleaner cleaner(text);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (!cleaner.Take(bytes, i)) break;
  }
  cleaner.Finish();
  return text;
}

}  // namespace kestal
