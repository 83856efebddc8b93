#pragma once

// Kestal's own additions to the DOS command line: long options, "--NAME" or
// "--NAME=VALUE" with the name in any case, anywhere among the arguments. They
// are taken out before the other arguments are joined into the command tail,
// so that the word after an option that takes a value is that value and never
// the control file's name. Each option is one row of the table in
// long_options.cpp.

#include <optional>
#include <string>
#include <vector>

namespace kestal {

// --help and --version print and end the run; the first of them counts.
enum class HostOption { kNone, kHelp, kVersion };

struct LongOptions {
  HostOption hostOption = HostOption::kNone;
  std::optional<std::string> dropFile;  // --dropfile PATH, as typed
  bool diz = false;                     // --diz
  bool dryRun = false;                  // --dry-run
  // One line for each word that is no option of Kestal, or lacks its value.
  std::vector<std::string> notices;
  // The arguments that are no long options, in order: the command tail's.
  std::vector<std::string> rest;
};

LongOptions TakeLongOptions(const std::vector<std::string>& arguments);

// The notice for a word of the command line that Kestal does not know.
std::string NotAnOption(const std::string& word);

}  // namespace kestal
