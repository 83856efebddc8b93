#pragma once

// The person in front of the program, as the stages see them. Two
// implementations: the local console, and the door layer (caller and local screen
// at once). Stages write everything once against this interface and ask
// IsDoorMode only where the two modes have different texts or steps.

#include <string>

#include "host/stop_signal.h"
#include "screen/console.h"

namespace kestal {

// How the log shows a question that no one answered, with how it was settled.
inline constexpr const char* kEndOfInputAnswer = "Q (end of input)";
inline constexpr const char* kAutomaticKeep = "K (automatic mode)";
inline constexpr const char* kAutomaticSkip = "X (automatic mode: no pattern matches)";

class Operator {
 public:
  virtual ~Operator() = default;

  virtual bool IsDoorMode() const = 0;

  // The stage heading: a cleared text area and the text in the highlight colours.
  virtual void ShowHeading(const std::string& text) = 0;
  // A cleared text area (local: in the normal colours; door: both screens).
  virtual void ClearScreen() = 0;
  virtual void Print(const std::string& text) = 0;
  virtual void NewLines(int count) = 0;
  // A whole line. The screens show a line too long for them cut (ShownLine);
  // a transcript keeps it whole.
  virtual void PrintLine(const std::string& text) {
    Print(text);
    NewLines(1);
  }
  virtual void Beep() = 0;

  // One key: one character (letters as typed), "\r" for Enter, or two characters
  // (NUL and the scan code) for an extended key. When input has ended the run
  // ends through the exit screen and this does not return.
  virtual std::string AskKey() = 0;
  // The answer a one-key question took, as the log shows it ("R"; Enter as the
  // default it stands for). Only a transcript shows it; a screen already has
  // the question's outcome in front of the operator.
  virtual void ShowAnswer(const std::string& /*answer*/) {}

  // A typed line of at most maxLength characters (door) or a whole line (local),
  // case kept. Input ended: as AskKey.
  virtual std::string ReadLine(int maxLength) = 0;

  // The local screen only.
  virtual void Locate(int row, int col) = 0;
  virtual void PlaceText(int row, int col, const std::string& text) = 0;
  virtual void SetTextWindow(int top, int bottom) = 0;
  virtual Console& LocalConsole() = 0;

  // ESC at the local keyboard ends the run through the exit screen, and so
  // does a stop signal (StopIfSignalled).
  virtual void CheckForAbort() = 0;
  // A stop signal that has come (Ctrl-C, SIGTERM, SIGHUP) ends the run as ESC
  // does, without a key wait; nothing when none has.
  void StopIfSignalled() {
    if (PendingStopSignal() != 0) StopForSignal();
  }
  [[noreturn]] virtual void StopForSignal() = 0;
  // The common exit screen; ends the run.
  [[noreturn]] virtual void ShowExitScreen() = 0;
  // "Subdirectory not found - aborting..."; ends the run.
  [[noreturn]] virtual void AbortRun() = 0;
  // Ends the run without the exit screen (local: at once; door: back to the board).
  [[noreturn]] virtual void EndRun() = 0;
  // The run's start screen: at the console the start banner; in a door the
  // title screen that the caller sees too, with its key wait.
  virtual void ShowStartScreen() = 0;
  // The start banner on the local screen, in either mode (drawn again after an
  // outside program has written over it).
  virtual void ShowStartBanner() = 0;
  // The control file's colours: `normal` for the text, `highlight` for the
  // stage headings.
  virtual void UseColours(const Colours& normal, const Colours& highlight) = 0;

  // Runs an outside program through the command interpreter with the local
  // terminal handed over to it, and waits. Returns its exit status (-1 when it
  // could not be started). A stop signal while it runs ends the program and
  // then the run.
  virtual int RunCommand(const std::string& commandLine) = 0;

  // A failure the operator must see: shown as a line now, and repeated after the
  // run on the normal screen.
  virtual void Warn(const std::string& text) = 0;
};

}  // namespace kestal
