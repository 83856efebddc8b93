#pragma once

// The program driver: the fixed stage sequence of one run.

namespace kestal {

// The whole run from the process's arguments and environment; always returns 0.
int RunFromMain(int argc, char** argv);

}  // namespace kestal
