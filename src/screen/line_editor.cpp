/*
 * Turns each key into a change to the stored line and a step for the caller to show, with the
 * rules deciding what is accepted and when a line wraps.
 */
#include "screen/line_editor.h"

#include "host/ascii.h"

namespace kestal {

bool LineEditor::IsText(uint8_t ch) const {
  if (ch >= 32 && ch < kDelete) return true;
  return ch > kDelete && rules_.highBytes;
}

LineEditor::Step LineEditor::Take(Key key) {
  if (key.IsExtended()) return Step::kNothing;
  uint8_t ch = key.ch;
  switch (ch) {
    case kEnter:
    case kLineFeed:
      return Step::kEnter;
    case kBackspace:
    case kDelete:
      if (text_.empty()) return Step::kNothing;
      text_.pop_back();
      return Step::kErase;
    case kEscape:
      return rules_.escapeEnds ? Step::kEscape : Step::kNothing;
    case kTab:
      ch = ' ';
      break;
    default:
      if (!IsText(ch)) return Step::kNothing;
  }
  if (text_.size() >= rules_.maxLength) return Step::kNothing;
  shown_ = static_cast<char>(ch);
  if (rules_.upperCase) shown_ = UpperAscii(shown_);
  text_.push_back(shown_);
  // The size already counts the new character: with wrapAfter 70, a blank typed as the 71st wraps.
  // Testing this before lineLimit keeps a blank past both limits off the next line.
  if (rules_.wrapAfter > 0 && text_.size() > rules_.wrapAfter && ch == ' ') {
    text_.clear();
    return Step::kWrap;
  }
  if (rules_.lineLimit > 0 && text_.size() > rules_.lineLimit) {
    text_.clear();
    return Step::kWrapWith;
  }
  return Step::kEcho;
}

}  // namespace kestal
