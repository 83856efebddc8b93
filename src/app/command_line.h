#pragma once

// The command tail and the run options. The tail is what follows the program
// name, leading blanks skipped, every letter a-z upper-cased; only the blank
// separates words, and at most eleven words are read.

#include <string>
#include <string_view>
#include <vector>

namespace kestal {

struct RunOptions {
  bool sortOnly = false;          // /S
  bool autoDescribe = false;      // /A
  bool localMode = false;         // /L
  bool convertArchives = false;   // /C
  bool noBackup = false;          // /N
  bool noSort = false;            // /X
  bool useExclusions = false;     // /E
  bool singleArea = false;        // /F
  std::string singleAreaPath;     // as written after /F and its separator
  std::string controlFileName;    // "KESTAL.CTL" when none is given
};

// The command tail as the program sees it: the arguments joined with single
// blanks, leading blanks skipped, a-z upper-cased.
std::string CommandTail(const std::vector<std::string>& arguments);

// CMDLINE: splits the tail into at most eleven words (an empty tail gives one
// empty word). Returns the number of the last word filled, counting from 0.
int splitCommandLine(std::string_view tail, std::vector<std::string>& words);

RunOptions ReadOptions(const std::vector<std::string>& words);

// The lines of the help screen; the last one ("Press any key") has no line end.
std::vector<std::string> HelpScreenLines();

}  // namespace kestal
