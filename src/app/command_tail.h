#pragma once

// CMDLINE: the command tail and its words. The tail is what follows the program
// name, leading blanks skipped, every letter a-z upper-cased; only the blank
// separates words, and at most eleven words are read.

#include <string>
#include <string_view>
#include <vector>

namespace kestal {

// The command tail as the program sees it: the arguments joined with single
// blanks, leading blanks skipped, a-z upper-cased.
std::string CommandTail(const std::vector<std::string>& arguments);
// The same tail with its letters as typed, word for word beside the first: a
// host path keeps its case in it.
std::string TypedCommandTail(const std::vector<std::string>& arguments);

// Splits the tail into at most eleven words (an empty tail gives one empty
// word). Returns the number of the last word filled, counting from 0.
int SplitCommandLine(std::string_view tail, std::vector<std::string>& words);

}  // namespace kestal
