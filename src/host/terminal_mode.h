#pragma once

// The terminal's settings for the run. A TerminalMode holds them (raw input, with
// signals kept so that Ctrl-C still interrupts unless the mode says otherwise,
// and the alternate screen) and gives them back on every way out: its
// destructor, Restore, process exit, and every signal that ends the process
// (stop_signal.h), whose handler restores the saved settings with
// async-signal-safe calls only. Modes on one terminal nest (the sysop's shell
// inside the console's), so they are given back newest first. On Ctrl-Z the
// shell gets the terminal back while the run is stopped; on continuing, the
// run takes it again and the alternate screen shows the last frame kept for it.
//
// The console draws on one (screen/terminal.h); the sysop's shell
// (host/command_runner.cpp) and a caller's line on a terminal (link/stream.h)
// use its raw mode alone.

#include <termios.h>

#include <string>
#include <string_view>

#include "host/descriptor.h"

namespace kestal {

class TerminalMode {
 public:
  struct Mode {
    bool rawInput = true;         // raw mode on the input, when it is a terminal
    bool alternateScreen = true;  // draw on the alternate screen of the output
    // Raw mode keeps Ctrl-C, Ctrl-\ and Ctrl-Z as signals and the output's
    // line-end translation. A caller's link drops both: those codes are keys
    // there, and bytes go out as they are.
    bool keepSignals = true;
  };
  // On descriptors owned elsewhere.
  TerminalMode(int inputFd, int outputFd, Mode mode);
  // On a device opened for it (a door's console), both ways, closed at the end.
  TerminalMode(UniqueFd device, Mode mode);
  ~TerminalMode();
  TerminalMode(const TerminalMode&) = delete;
  TerminalMode& operator=(const TerminalMode&) = delete;

  // Back to the saved settings and the normal screen; nothing when already there.
  void Restore();
  // Raw mode and the alternate screen again, after Restore.
  void Reenter();
  bool IsEntered() const { return entered_; }

  // Writes all of `bytes` to the output; false once the terminal has gone.
  bool Write(std::string_view bytes);

  int OutputFd() const { return outputFd_; }

 private:
  int inputFd_;
  int outputFd_;
  Mode mode_;
  UniqueFd device_;  // when the mode owns its terminal
  bool entered_ = false;
  bool broken_ = false;
  bool savedOnce_ = false;
  bool hasTermios_ = false;
  termios saved_{};
  int slot_ = -1;  // in the table that the signal handler restores from
};

// Gives every terminal its saved settings back and leaves the alternate
// screens, with async-signal-safe calls only: for a signal's way out.
void RestoreTerminalsNow();

// The frame that the alternate screen shows again when the run continues after
// a stop, kept in fixed memory for the signal handler (a frame too large for it
// is not kept).
void KeepFrameForContinue(const std::string& frame);
// True once after each continue from a stop: the terminal then shows the kept
// frame, in whatever colours it ended with.
bool ContinuedSinceAsked();

}  // namespace kestal
