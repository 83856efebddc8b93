#pragma once

// The one line editor of the program: the door's line input, the sysop's chat
// and the local console's line input all take their keys through it, with
// their differences as rules. It does no I/O: each key gives the step to show
// (echo the character, erase one, end the line...), and the caller shows it on
// its own screens.
//
// Only printable text is ever stored: the blank and the characters 33 to 126,
// and the CP437 bytes above 127 where the rules allow them. Tab is a blank; BS
// and DEL take back the last character; CR and LF end the line; ESC ends a
// chat. Cursor and function keys (extended keys) and every other control
// character are ignored: they reach neither the text nor the screen.

#include <cstddef>
#include <string>
#include <utility>

#include "screen/console.h"

namespace kestal {

struct LineRules {
  // Typing past this many characters is neither stored nor shown.
  size_t maxLength = std::string::npos;
  // Letters a-z are stored and shown as capitals.
  bool upperCase = false;
  // CP437 bytes above 127 are text.
  bool highBytes = false;
  // ESC ends the editing (a chat); otherwise it is ignored.
  bool escapeEnds = false;
  // Word wrap (a chat): a blank typed when the line already holds `wrapAfter`
  // characters starts the next line unseen; without a blank, the character
  // after `lineLimit` starts the next line and is shown there. 0: no wrap.
  size_t wrapAfter = 0;
  size_t lineLimit = 0;
};

class LineEditor {
 public:
  enum class Step {
    kNothing,   // the key changes nothing
    kEcho,      // show Shown() at the cursor
    kErase,     // take back the last character shown
    kEnter,     // the line is done (a chat goes on with an empty line)
    kEscape,    // the chat is over
    kWrap,      // a new line, the text empty again; the blank is not shown
    kWrapWith,  // a new line, Shown() at its start; the text empty again
  };

  // `text`: what the line holds at the start.
  explicit LineEditor(LineRules rules, std::string text = {}) : rules_(rules), text_(std::move(text)) {}

  Step Take(Key key);

  // The character that kEcho and kWrapWith show.
  char Shown() const { return shown_; }
  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  bool IsText(uint8_t ch) const;

  LineRules rules_;
  std::string text_;
  char shown_ = 0;
};

}  // namespace kestal
