#pragma once

// The program driver: the fixed stage sequence of one run, from the help test
// through the configuration, the area table and the backups to the per-area
// check, the sort and the exit screen.

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace kestal {

struct Host {
  Environment env;
  FileSystem& fs;
  Console& console;
  CommandRunner& commands;
  Clock& clock;
};

// The whole run; every way out returns 0.
int runProgram(const std::vector<std::string>& arguments, Host& host);

// The run from the process's arguments and environment on this machine.
int RunFromMain(int argc, char** argv);

}  // namespace kestal
