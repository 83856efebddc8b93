/*
 * Runs the sysop's side of a door: a typed chat, a local shell and the return to the board. In the
 * chat a LineEditor decides what each key means, and the loop only draws the outcome for both
 * sides. The shell gives up the link and then the console, and takes them back in reverse order,
 * so text for the caller has to go out before the link is given up.
 */
#include "door/sysop.h"

#include "door/carrier.h"
#include "door/drop_file.h"
#include "door/dual_output.h"
#include "door/key_input.h"
#include "door/status_line.h"
#include "screen/line_editor.h"

namespace kestal {

namespace {

// A chat line breaks at a blank typed after this many characters, and at any
// character beyond the next ten.
constexpr size_t kWrapAt = 68;
constexpr size_t kLineLimit = 78;

void ChatNewLine(DoorContext& door) {
  UnmarkCursor(door);
  DoorPrint(door, DoorLineEnd(door));
}

}  // namespace

void SysopChat(DoorContext& door) {
  DoorState& state = door.state;
  // Stays set until the closing text is out, so whatever looks at it during a key wait finds the
  // chat still on.
  state.chatActive = true;
  UnmarkCursor(door);
  DoorPrintAnsi(door, ansi::kBrightGreen);
  DoorNewLines(door, 2);
  DoorPrint(door, "Hi " + ProperName(state.userFirstName) + ", this is " + ProperName(state.sysopFirstName) + " ... ");
  DoorNewLines(door, 2);

  LineRules rules;
  rules.escapeEnds = true;
  rules.wrapAfter = kWrapAt;
  rules.lineLimit = kLineLimit;
  LineEditor line(rules);
  for (bool chatting = true; chatting;) {
    MarkCursor(door);
    switch (line.Take(Key{static_cast<uint8_t>(DoorGetKey(door)), 0})) {
      case LineEditor::Step::kEscape:
        chatting = false;
        break;
      case LineEditor::Step::kEnter:
        // Only Enter clears the editor from here. After the two wrap steps the loop relies on the
        // editor having begun its new line itself.
        line.Clear();
        ChatNewLine(door);
        break;
      case LineEditor::Step::kErase:
        DoorBackspace(door, 1);
        break;
      case LineEditor::Step::kWrap:
        // Word wrap: the blank ends the line and is not shown.
        ChatNewLine(door);
        break;
      case LineEditor::Step::kWrapWith: {
        // No blank came in time: the character starts the next line.
        ChatNewLine(door);
        const char c = line.Shown();
        DoorPrint(door, std::string_view(&c, 1));
        break;
      }
      case LineEditor::Step::kEcho:
        DoorEcho(door, static_cast<uint8_t>(line.Shown()));
        break;
      case LineEditor::Step::kNothing:
        break;
    }
  }

  UnmarkCursor(door);
  DoorPrintAnsi(door, ansi::kBrightRed);
  DoorNewLines(door, 2);
  DoorPrint(door, "* Chat mode ended. *");
  DoorNewLines(door, 1);
  DoorPrintAnsi(door, ansi::kBrightWhite);
  state.chatActive = false;
}

void SysopShell(DoorContext& door) {
  // Tested before anything is printed, so where no shell is allowed the caller sees nothing and
  // the link is left alone.
  if (!door.shellAllowed) return;
  DoorState& state = door.state;
  Console& console = door.console();
  DoorNewLines(door, 2);
  DoorPrintAnsi(door, ansi::kBrightGreen);
  DoorPrint(door, "The Sysop has Shelled to DOS, please wait....");
  console.SetTextWindow(1, 25);
  console.ClearWindow();
  DoorPrintAnsi(door, ansi::kWhite);
  door.driver.Deinitialise(state.portNumber);

  console.SetColours(11, 0);
  console.NewLine();
  console.PrintLine("Porchwick DOS Shell.");
  console.PrintLine("Type `EXIT' to return to door.");
  console.NewLine();
  console.Suspend(true);
  door.commands.RunInteractiveShell();
  console.Resume();

  console.ClearWindow();
  console.SetColours(10, 0);
  // Without the link the caller can't be told, so the message goes to the local console and is
  // held two seconds. EndDoor does not return: what follows runs only with the link back.
  if (door.driver.Initialise(state.portNumber) != SerialDriver::kPresent) {
    console.ClearWindow();
    ConsoleOnlyLines(door, {"", "", "     An error occured while trying to reinitialize",
                            "     the game.  Returning to the BBS!"});
    console.Flush();
    door.clock.Sleep(2);
    EndDoor(door);
  }
  DoorPrintAnsi(door, ansi::kBrightCyan);
  DoorNewLines(door, 1);
  DoorPrint(door, "The Sysop has returned from DOS, thanks for waiting.");
  DoorNewLines(door, 1);
  CheckCarrier(door);
  // The minutes spent in the shell are not given back here: the count still runs from the same
  // start minute, so a long stay can lead from this redraw straight into OutOfTime.
  DrawStatusLine(door);
}

void ReturnToBbs(DoorContext& door) {
  // A reason set earlier, such as kOutOfTime by OutOfTime, is kept.
  if (door.endReason == DoorEnd::kUnknown) door.endReason = DoorEnd::kDone;
  DoorClearScreen(door);
  const DoorState& state = door.state;
  const std::string message =
      AnsiEnabled(state) ? std::string(ansi::kBrightBlue) + " Returning to " + std::string(ansi::kBrightYellow) +
                               state.boardName + std::string(ansi::kBrightBlue) + " ....." + std::string(ansi::kWhite)
                         : "Returning to " + state.boardName + " .....";
  DoorPrint(door, message);
  DoorPause(door, 2);
  door.driver.Deinitialise(state.portNumber);
  Console& console = door.console();
  console.SetTextWindow(1, 25);
  console.SetColours(7, 0);
  console.ClearWindow();
  EndDoor(door);
}

}  // namespace kestal
