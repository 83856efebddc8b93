/*
 * Stores each command line, shows a fixed notice if a receiver is set, starts nothing.
 */
#include "host/recording_command_runner.h"

namespace kestal {

int RecordingCommandRunner::Run(const std::string& commandLine) {
  commands_.push_back(commandLine);
  if (show_) show_("Not run: a dry run runs no outside program.");
  return kCommandNotRun;
}

}  // namespace kestal
