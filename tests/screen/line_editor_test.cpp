/*
 * Feeds terminal bytes through TakeKey into a LineEditor and compares the text it ends with and
 * the steps a caller would draw. The editor keeps the text and applies the rules; each Take
 * returns a step, and the caller reads Shown for the steps that put characters on the screen. One
 * table puts three sets of rules through the same loop: a door's line and the console's end on
 * Enter, while a chat goes on after Enter and ends on ESC.
 */
#include "screen/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "screen/key_decoder.h"

namespace kestal {
namespace {

// The bytes a terminal sends, decoded as the key sources decode them, into
// the editor until the line ends. Returns the text and a trace of the steps:
// the characters shown, '<' an erase, '|' a wrap, '$' the end of a chat line,
// '!' the end of a chat.
struct Edited {
  std::string text;
  std::string shown;
};

Edited Edit(const LineRules& rules, std::string bytes) {
  LineEditor editor(rules);
  Edited out;
  // No further bytes will come, so a sequence cut off at the end of the input is settled at once.
  // This is what makes the last ESC of a chat case count as the ESC key.
  const MoreBytes nothingMore = [](std::string&, int) { return false; };
  // TakeKey removes the bytes it decodes, which is what ends this loop. In "one\ntwo\r" the LF
  // returns first and "two" stays unread.
  while (!bytes.empty()) {
    switch (editor.Take(TakeKey(bytes, nothingMore))) {
      case LineEditor::Step::kEcho:
        out.shown += editor.Shown();
        break;
      case LineEditor::Step::kErase:
        out.shown += '<';
        break;
      case LineEditor::Step::kWrap:
        out.shown += '|';
        break;
      case LineEditor::Step::kWrapWith:
        out.shown += '|';
        out.shown += editor.Shown();
        break;
      case LineEditor::Step::kEnter:
        // Without escapeEnds Enter finishes the edit. In a chat it ends just the line, and the
        // clear makes the text start afresh: "hi", Enter, "there" ends with "there".
        if (!rules.escapeEnds) {
          out.text = editor.Text();
          return out;
        }
        out.shown += '$';
        editor.Clear();
        break;
      case LineEditor::Step::kEscape:
        out.shown += '!';
        out.text = editor.Text();
        return out;
      case LineEditor::Step::kNothing:
        break;
    }
  }
  // Reached when the bytes run out before an ending key, as in the case of "a" and a lone ESC
  // under the door's rules.
  out.text = editor.Text();
  return out;
}

LineRules DoorRules(size_t maxLength, bool upperCase = false) {
  LineRules rules;
  rules.maxLength = maxLength;
  rules.upperCase = upperCase;
  return rules;
}

LineRules ConsoleRules() {
  LineRules rules;
  rules.highBytes = true;
  return rules;
}

// Two widths work together: a blank typed after 68 characters wraps the line, while a word under
// way may run on to 78 before it is broken.
LineRules ChatRules() {
  LineRules rules;
  rules.escapeEnds = true;
  rules.wrapAfter = 68;
  rules.lineLimit = 78;
  return rules;
}

TEST(LineEditorTest, OnlyPrintableTextIsStored) {
  struct Case {
    const char* what;
    LineRules rules;
    std::string bytes;
    std::string text;
    std::string shown;
  };
  // Strings with a NUL carry their length, since a plain literal would end there, and "\x7f"
  // stands apart from a following a or d, which would count as a hex digit.
  const Case cases[] = {
      {"a typed line", DoorRules(256), "Newtool 5\r", "Newtool 5", "Newtool 5"},
      {"cursor keys of every form", DoorRules(256), "Newtool 5\x1b[D\x1b[A\x1bOB\x1b[1;5C\r", "Newtool 5",
       "Newtool 5"},
      {"function and editing keys", DoorRules(256), "a\x1b[15~\x1bOP\x1b[3~b\r", "ab", "ab"},
      {"Ctrl-C, Ctrl-Z, Ctrl-\\, NUL, BEL", DoorRules(256), std::string("a\x03\x1a\x1c\0\x07z\r", 8), "az", "az"},
      {"ESC on its own is ignored", DoorRules(256), "a\x1b", "a", "a"},
      {"ESC before a letter: the letter stays", DoorRules(256), "a\x1bq\r", "aq", "aq"},
      {"BS and DEL erase alike", DoorRules(256), "abc\b\x7f" "d\r", "ad", "abc<<d"},
      {"nothing to erase on an empty line", DoorRules(256), "\b\x7f" "a\r", "a", "a"},
      {"Tab is a blank", DoorRules(256), "a\tb\r", "a b", "a b"},
      {"a lone LF ends the line", DoorRules(256), "one\ntwo\r", "one", "one"},
      {"the limit: no more stored, none shown", DoorRules(3), "abcdef\r", "abc", "abc"},
      {"upper case", DoorRules(80, true), "abC\r", "ABC", "ABC"},
      {"CP437 above 127 in the door's rules: ignored", DoorRules(80), "a\x82\xff\r", "a", "a"},
      {"CP437 above 127 at the console", ConsoleRules(), "caf\x82\r", "caf\x82", "caf\x82"},
      {"the console has no limit", ConsoleRules(), std::string(300, 'x') + "\r", std::string(300, 'x'),
       std::string(300, 'x')},
      {"chat: ESC ends it, Enter a line", ChatRules(), "hi\rthere\x1b", "there", "hi$there!"},
      {"chat: a cursor key does not end it", ChatRules(), "a\x1b[Ab\x1b", "ab", "ab!"},
      {"chat: DEL erases", ChatRules(), "ab\x7f\x1b", "a", "ab<!"},
      {"chat: a blank after 68 wraps unseen", ChatRules(), std::string(68, 'w') + " x\x1b", "x",
       std::string(68, 'w') + "|x!"},
      {"chat: the 79th character starts the next line", ChatRules(), std::string(78, 'a') + "bc\x1b", "c",
       std::string(78, 'a') + "|bc!"},
  };
  for (const Case& c : cases) {
    // Names the case in a failure, because the byte strings themselves are hard to read.
    SCOPED_TRACE(c.what);
    const Edited edited = Edit(c.rules, c.bytes);
    EXPECT_EQ(edited.text, c.text);
    EXPECT_EQ(edited.shown, c.shown);
  }
}

}  // namespace
}  // namespace kestal
