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

}  // namespace

DescriptionText CleanDescriptionText(std::string_view bytes) {
  DescriptionText text;
  LineCollector lines(text);
  State state = State::kText;
  // Of a control sequence: its first parameter, and whether it is one that
  // moves the cursor forward (no private marker, no intermediate byte).
  size_t first = 0;
  bool inFirst = true;
  bool plain = true;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (state) {
      case State::kEscape:
        if (c == '[') {
          state = State::kControlSequence;
          first = 0;
          inFirst = true;
          plain = true;
          continue;
        }
        if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
          state = State::kString;
          continue;
        }
        state = State::kText;
        // A control character after ESC is itself again (a line end stays one).
        if (c >= 32) continue;
        break;
      case State::kControlSequence:
        if (c >= '0' && c <= '9') {
          if (inFirst) first = std::min<size_t>(first * 10 + (c - '0'), kLineLimit);
          continue;
        }
        if (c >= 0x3A && c <= 0x3F) {  // separators and private markers
          if (c == ';') {
            inFirst = false;
          } else {
            plain = false;
          }
          continue;
        }
        if (c >= 0x20 && c <= 0x2F) {  // intermediate bytes
          plain = false;
          continue;
        }
        state = State::kText;
        if (c >= 0x40 && c <= 0x7E) {
          if (c == 'C' && plain) lines.AddBlanks(first == 0 ? 1 : first);
          continue;
        }
        // Not a sequence after all: the byte is text again.
        break;
      case State::kString:
        // Ends at BEL or at the ESC of its terminator; a line end or the end
        // of the text ends it too, so that a stray opener cannot swallow the
        // rest of the file.
        if (c == kBell) {
          state = State::kText;
          continue;
        }
        if (c == kEsc) {
          state = State::kEscape;
          continue;
        }
        if (!IsLineEnd(c) && c != kEndOfFile) continue;
        state = State::kText;
        break;
      case State::kText:
        break;
    }

    // Text.
    if (c == kEndOfFile) break;
    if (c == '\r') {
      lines.EndLine();
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      lines.EndLine();
    } else if (c == kEsc) {
      state = State::kEscape;
    } else if (c == kTab) {
      lines.AddBlanks(kTabColumns - lines.Column() % kTabColumns);
    } else if (c >= 32 && c != 127) {
      lines.Add(c);
    }
  }
  lines.EndLine();
  return text;
}

}  // namespace kestal
