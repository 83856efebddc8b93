/*
 * Splits the arguments in one pass into options set, notices for words that cannot be used, and
 * the rest in their order. A word is looked up in the table, given its value if its row names one,
 * and then handed to the row's take function. Bad words cost a notice and never stop the pass.
 */
#include "app/long_options.h"

#include <string_view>

#include "host/ascii.h"

namespace kestal {

namespace {

struct LongOption {
  std::string_view name;       // as the help shows it, without the leading "--"
  std::string_view valueName;  // empty: the option takes no value
  void (*take)(LongOptions& options, std::string value);
};

void TakeHostOption(LongOptions& options, HostOption option) {
  // The first one stays: "--version --help" leaves kVersion.
  if (options.hostOption == HostOption::kNone) options.hostOption = option;
}

// A non-empty value name is what makes an option take a value. A repeated --dropfile overwrites
// the earlier path.
const LongOption kLongOptions[] = {
    {"help", "", [](LongOptions& o, std::string) { TakeHostOption(o, HostOption::kHelp); }},
    {"version", "", [](LongOptions& o, std::string) { TakeHostOption(o, HostOption::kVersion); }},
    {"dropfile", "PATH", [](LongOptions& o, std::string value) { o.dropFile = std::move(value); }},
    {"diz", "", [](LongOptions& o, std::string) { o.diz = true; }},
    {"dry-run", "", [](LongOptions& o, std::string) { o.dryRun = true; }},
};

const LongOption* FindLongOption(std::string_view name) {
  for (const LongOption& option : kLongOptions) {
    if (EqualsIgnoringCase(option.name, name)) return &option;
  }
  return nullptr;
}

}  // namespace

std::string NotAnOption(const std::string& word) { return word + " is not an option of Kestal; it is ignored"; }

LongOptions TakeLongOptions(const std::vector<std::string>& arguments) {
  LongOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // "--" alone, and every word that does not start with it, belong to the tail.
    if (argument.size() <= 2 || argument.compare(0, 2, "--") != 0) {
      options.rest.push_back(argument);
      continue;
    }
    const size_t equals = argument.find('=');
    // In "--dropfile=X" the "=" is at index 10, so 10 - 2 = 8 characters are taken as the name.
    // The view points into the argument and copies nothing.
    const std::string_view name = std::string_view(argument).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const LongOption* option = FindLongOption(name);
    const bool takesValue = option != nullptr && !option->valueName.empty();
    // A switch given a value, such as "--diz=1", is refused whole: it gets a notice and diz stays
    // false.
    if (option == nullptr || (!takesValue && equals != std::string::npos)) {
      options.notices.push_back(NotAnOption(argument));
      continue;
    }
    std::string value;
    if (takesValue) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next word is taken whatever it looks like, so "--dropfile --diz" makes "--diz" the
        // path. Advancing i keeps that word from being read again.
        value = arguments[++i];
      }
      // Reached with "--dropfile=", with the option as the last word, or with an empty next
      // argument, which is used up all the same.
      if (value.empty()) {
        options.notices.push_back(argument + " needs a value (--" + std::string(option->name) + " " +
                                  std::string(option->valueName) + "); it is ignored");
        continue;
      }
    }
    option->take(options, std::move(value));
  }
  return options;
}

}  // namespace kestal
