/*
 * Runs a Console on scripted keys and a recording output, then checks the screen it keeps and the
 * events its output received. The console owns its output and its key source, so both fakes write
 * by reference into a Recording held by the test; that one list shows how refreshes, waits and
 * text follow each other, and it can still be read after the console is gone. The Recording must
 * be declared before the console, because the destructor also reports to it. Tests that need no
 * events use MakeMemoryConsole and check the screen or the returned keys.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace kestal {
namespace {

// Records what the console hands its output, one event a string.
struct Recording {
  std::vector<std::string> events;
  int urgentRefreshes = 0;
  int finishes = 0;
};

class RecordingOutput : public ConsoleOutput {
 public:
  explicit RecordingOutput(Recording& r) : r_(r) {}
  void Text(std::string_view text) override { r_.events.push_back("T:" + std::string(text)); }
  void LineEnd() override { r_.events.push_back("E"); }
  void Beep() override { r_.events.push_back("B"); }
  // A refresh that is not urgent leaves no event, so the expected lists do not depend on how many
  // of those the console makes.
  void Refresh(const Screen&, bool urgent) override {
    if (urgent) {
      ++r_.urgentRefreshes;
      r_.events.push_back("R");
    }
  }
  // The count is kept apart from the notes, because a finish without notes adds no event and would
  // otherwise go unseen.
  void Finish(const Screen&, const std::vector<std::string>& notes) override {
    ++r_.finishes;
    for (const std::string& note : notes) r_.events.push_back("N:" + note);
  }

 private:
  Recording& r_;
};

class Keys : public KeySource {
 public:
  Keys(std::deque<Key> keys, Recording& r) : keys_(std::move(keys)), r_(r) {}
  std::optional<Key> Poll() override { return std::nullopt; }
  // The wait is recorded before the queue is looked at, so a wait that meets the end of input is
  // in the list too.
  std::optional<Key> Wait() override {
    r_.events.push_back("W");
    if (keys_.empty()) return std::nullopt;
    Key k = keys_.front();
    keys_.pop_front();
    return k;
  }

 private:
  std::deque<Key> keys_;
  Recording& r_;
};

std::deque<Key> Typed(std::string_view text) {
  std::deque<Key> keys;
  // Scan code 0 marks a plain character. The cast keeps a byte above 127 in the range 128 to 255
  // where char is signed.
  for (char c : text) keys.push_back(Key{static_cast<uint8_t>(c), 0});
  return keys;
}

std::string Row(const Screen& s, int row) {
  std::string text = s.RowText(row);
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the row reads as "".
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The transcript events without the refresh and wait markers.
std::vector<std::string> TextEvents(const Recording& r) {
  std::vector<std::string> out;
  for (const std::string& e : r.events) {
    if (e != "R" && e != "W") out.push_back(e);
  }
  return out;
}

TEST(ConsoleTest, PrintedTextGoesToScreenAndTranscriptButPlacedTextOnlyToTheScreen) {
  Recording r;
  Console console(std::make_unique<RecordingOutput>(r), std::make_unique<Keys>(std::deque<Key>{}, r));
  console.PrintLine("Checking");
  console.Locate(4, 1);
  console.Print("Description: ");
  console.PlaceText(5, 43, "^ 30 characters to this mark");
  console.Beep();
  console.NewLine();
  EXPECT_EQ(TextEvents(r), (std::vector<std::string>{"T:Checking", "E", "T:Description: ", "B", "E"}));
  EXPECT_EQ(Row(console.screen(), 1), "Checking");
  EXPECT_EQ(Row(console.screen(), 4), "Description:");
  // Columns count from 1, so column 43 is index 42 of the row text.
  EXPECT_EQ(Row(console.screen(), 5).substr(42), "^ 30 characters to this mark");
  EXPECT_EQ(console.screen().CursorRow(), 5);  // the line end after the prompt, not the mark
  EXPECT_EQ(console.screen().CursorCol(), 1);
}

TEST(ConsoleTest, PlaceTextLeavesTheCursorWhereItWas) {
  auto console = MakeMemoryConsole();
  console->Locate(4, 1);
  console->Print("Description: ");
  console->PlaceText(6, 43, "|");
  EXPECT_EQ(console->screen().CursorRow(), 4);
  // The prompt is 13 characters from column 1, which leaves the cursor in column 14.
  EXPECT_EQ(console->screen().CursorCol(), 14);
  EXPECT_EQ(console->screen().At(6, 43).ch, '|');
}

TEST(ConsoleTest, ReadLineEchoesEditsAndEndsWithALineEnd) {
  Recording r;
  // The backspace takes the b, so these four keys leave "ac"; of those pushed below, only the tab
  // and the d add to it, which gives "ac d".
  std::deque<Key> keys = Typed("ab\bc");
  keys.push_back(Key{0, 0x48});  // an extended key is ignored
  keys.push_back(Key{'\t', 0});  // a tab types a blank
  keys.push_back(Key{'\x1b', 0});
  keys.push_back(Key{'d', 0});
  keys.push_back(Key{'\r', 0});
  Console console(std::make_unique<RecordingOutput>(r), std::make_unique<Keys>(keys, r));
  console.Locate(4, 1);
  console.Print("Description: ");
  // Drops the events of the prompt, so that the first one left is the first thing ReadLine does.
  r.events.clear();
  EXPECT_EQ(console.ReadLine(), "ac d");
  EXPECT_EQ(Row(console.screen(), 4), "Description: ac d");
  EXPECT_EQ(console.screen().CursorRow(), 5);
  EXPECT_EQ(console.screen().CursorCol(), 1);
  // Drawn before every wait; the transcript gets the line as it finally stands.
  EXPECT_EQ(r.events.front(), "R");
  EXPECT_EQ(r.events[1], "W");
  EXPECT_EQ(TextEvents(r), (std::vector<std::string>{"T:ac d", "E"}));
}

TEST(ConsoleTest, ReadLineBackspaceOnAnEmptyLineAndAcrossAWrap) {
  std::vector<Key> keys;
  keys.push_back(Key{8, 0});
  for (char c : std::string("abc")) keys.push_back(Key{static_cast<uint8_t>(c), 0});
  keys.push_back(Key{8, 0});
  keys.push_back(Key{8, 0});
  keys.push_back(Key{'Z', 0});
  keys.push_back(Key{'\r', 0});
  auto console = MakeMemoryConsole(keys);
  // From column 79 the a and b fill the row and c wraps to row 4. The two backspaces must take c
  // there and then b back in column 80, where Z lands.
  console->Locate(3, 79);
  EXPECT_EQ(console->ReadLine(), "aZ");
  const Screen& s = console->screen();
  EXPECT_EQ(s.At(3, 78).ch, ' ');  // BS on the empty line took nothing
  EXPECT_EQ(s.At(3, 79).ch, 'a');
  EXPECT_EQ(s.At(3, 80).ch, 'Z');
  EXPECT_EQ(Row(s, 4), "");
  // Z fills the last column, and the line end after it moves down one row, not two.
  EXPECT_EQ(s.CursorRow(), 4);
}

TEST(ConsoleTest, EndOfInputEndsReadLineAndWaitKey) {
  // The input ends without Enter, so the a already typed is not returned as a line.
  auto console = MakeMemoryConsole(std::vector<Key>{Key{'a', 0}});
  EXPECT_EQ(console->ReadLine(), std::nullopt);
  EXPECT_EQ(console->WaitKey(), std::nullopt);

  auto keys = MakeMemoryConsole(std::vector<Key>{Key{'y', 0}, Key{0, 0x44}});
  EXPECT_EQ(keys->PollKey(), std::nullopt);  // scripted answers wait for their question
  EXPECT_EQ(keys->WaitKey(), (Key{'y', 0}));
  EXPECT_EQ(keys->WaitKey(), (Key{0, 0x44}));
  EXPECT_TRUE(keys->WaitKey() == std::nullopt);
}

TEST(ConsoleTest, FinishRunsOnceWithTheNotes) {
  Recording r;
  {
    // The inner block destroys the console before the checks, so two calls and the destructor
    // together must still give one finish.
    Console console(std::make_unique<RecordingOutput>(r), std::make_unique<Keys>(std::deque<Key>{}, r));
    console.AddNote("Cannot write C:\\FILES\\FILES.BBS");
    console.Finish();
    console.Finish();
  }
  EXPECT_EQ(r.finishes, 1);
  EXPECT_EQ(TextEvents(r), (std::vector<std::string>{"N:Cannot write C:\\FILES\\FILES.BBS"}));

  Recording byDestructor;
  { Console console(std::make_unique<RecordingOutput>(byDestructor), nullptr); }
  EXPECT_EQ(byDestructor.finishes, 1);
}

}  // namespace
}  // namespace kestal
