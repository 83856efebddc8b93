/*
 * Joins the program's arguments into one blank-separated string, upper-cased or as typed, and cuts
 * such a string into words, so an argument that itself holds blanks comes out as several words.
 */
#include "app/command_tail.h"

#include "host/ascii.h"

namespace kestal {

namespace {

constexpr size_t kMaxWords = 11;

}  // namespace

std::string TypedCommandTail(const std::vector<std::string>& arguments) {
  std::string joined;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  size_t start = joined.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : joined.substr(start);
}

std::string CommandTail(const std::vector<std::string>& arguments) {
  return UpperAscii(TypedCommandTail(arguments));
}

int SplitCommandLine(std::string_view tail, std::vector<std::string>& words) {
  words.clear();
  std::string current;
  auto store = [&](std::string word) {
    if (words.size() < kMaxWords) words.push_back(std::move(word));
  };
  // Each blank ends a word, so two blanks in a row give an empty word between them, and a blank at
  // the end adds an empty last one.
  for (char c : tail) {
    if (c == ' ') {
      store(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  store(std::move(current));
  return static_cast<int>(words.size()) - 1;
}

}  // namespace kestal
