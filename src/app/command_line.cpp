#include "app/command_line.h"

#include <array>
#include <string_view>

#include "app/screens.h"

namespace kestal {

namespace {

// The option letters of the command tail, in the help screen's order. Each
// sets its flag; the help screen shows its name and its lines of text.
struct OptionLetter {
  char letter;
  bool RunOptions::*flag;
  bool takesPath;  // /F: the rest of the word is a directory
  std::string_view name;
  std::array<std::string_view, 2> help;  // the second line may be empty
};

const OptionLetter kOptionLetters[] = {
    {'A', &RunOptions::autoDescribe, false, "Automatic mode:",
     {"Uses KESTAL.FDS to assign default descriptions to files.", ""}},
    {'E', &RunOptions::useExclusions, false, "Exclude mode:", {"Uses KESTAL.ECL to exclude certain directories", ""}},
    {'C', &RunOptions::convertArchives, false, "Convert mode:",
     {"Convert archive types to defined standard.", "Uses KESTAL.CNV"}},
    {'F', &RunOptions::singleArea, true, "drive:\\path:",
     {"Will skip FLSEARCH.CTL and work only with the", "specified file (eg. /F-D:\\FILES\\MISC)"}},
    {'L', &RunOptions::localMode, false, "Local mode:", {"Run in local mode.  Does not require DORINFO1.DEF.", ""}},
    {'N', &RunOptions::noBackup, false, "No backup mode:", {"Will NOT backup FILES.BBS.  Use with CAUTION.", ""}},
    {'S', &RunOptions::sortOnly, false, "Sort mode:", {"Sort FILES.BBS only.  No other checking.", ""}},
    {'X', &RunOptions::noSort, false, "No sort mode:", {"Will NOT sort the FILES.BBS", ""}},
};

// Where the help screen's texts of the options start: after "/A - " and the
// name, padded.
constexpr size_t kHelpTextColumn = 22;

// The option letter that `word` (with "/" first) stands for, or none.
const OptionLetter* FindOptionLetter(const std::string& word) {
  if (word.size() < 2 || word[0] != '/') return nullptr;
  for (const OptionLetter& option : kOptionLetters) {
    if (word[1] != option.letter) continue;
    if (option.takesPath || word.size() == 2) return &option;
  }
  return nullptr;
}

// The directory of /F. The character right after /F is a separator, whatever
// it is; but a drive letter and its colon right after /F (the tail is
// upper-cased) are the path itself, written without the separator
// (/FC:\FILES).
std::string SingleAreaPath(const std::string& word) {
  const bool driveFirst = word.size() > 3 && word[2] >= 'A' && word[2] <= 'Z' && word[3] == ':';
  const size_t start = driveFirst ? 2 : 3;
  std::string path = word.size() > start ? word.substr(start) : std::string();
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// A word that starts with "/", is no option and holds a second "/" is a host
// path (/home/bbs/KESTAL.CTL): the control file's name.
bool IsHostPath(const std::string& word) { return word.size() > 1 && word[0] == '/' && word.find('/', 1) != std::string::npos; }

}  // namespace

RunOptions ReadOptions(const std::vector<std::string>& words, const std::vector<std::string>& typed) {
  RunOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    const std::string& asTyped = i < typed.size() ? typed[i] : words[i];
    if (!word.empty() && word[0] == '-') word[0] = '/';
    if (word == "/?" || word == "/H") {
      options.helpWord = true;
    } else if (const OptionLetter* option = FindOptionLetter(word)) {
      options.*(option->flag) = true;
      if (option->takesPath) options.singleAreaPath = SingleAreaPath(word);
    } else if (word.empty() || word[0] != '/') {
      // A bare word names the control file; an empty word clears an earlier one.
      options.controlFileName = word;
      options.controlFileNamed = !word.empty();
    } else if (IsHostPath(asTyped)) {
      options.controlFileName = asTyped;
      options.controlFileNamed = true;
    } else {
      // Any other word beginning with "/" is ignored, with a notice.
      options.notices.push_back(NotAnOption(asTyped));
    }
  }
  if (options.controlFileName.empty()) options.controlFileName = "KESTAL.CTL";
  return options;
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  LongOptions taken = TakeLongOptions(arguments);
  CommandLine line;
  const std::string tail = CommandTail(taken.rest);
  std::vector<std::string> words;
  std::vector<std::string> typed;
  SplitCommandLine(tail, words);
  SplitCommandLine(TypedCommandTail(taken.rest), typed);
  line.options = ReadOptions(words, typed);
  line.options.dropFileName = std::move(taken.dropFile);
  line.options.diz = taken.diz;
  line.options.dryRun = taken.dryRun;
  taken.notices.insert(taken.notices.end(), line.options.notices.begin(), line.options.notices.end());
  line.options.notices = std::move(taken.notices);
  line.hostOption = taken.hostOption;
  // A tail of "?" alone, as DOS programs have it, and the help words anywhere.
  if (line.hostOption == HostOption::kNone && (tail == "?" || line.options.helpWord)) {
    line.hostOption = HostOption::kHelp;
  }
  return line;
}

std::vector<std::string> HelpScreenLines() {
  std::vector<std::string> lines = {
      "Kestal - Version " + std::string(versionText) + "  " + std::string(kHelpCredit),
      std::string(kCreditLine1),
      std::string(kCreditLine2),
      "Command line options",
      "",
  };
  for (const OptionLetter& option : kOptionLetters) {
    std::string first = std::string("/") + option.letter + " - " + std::string(option.name);
    first.resize(kHelpTextColumn, ' ');
    lines.push_back(first + std::string(option.help[0]));
    if (!option.help[1].empty()) lines.push_back(std::string(kHelpTextColumn, ' ') + std::string(option.help[1]));
  }
  lines.insert(lines.end(), {
                                "",
                                "Control File (eg. KESTAL.CFG) - Changes the default control file name",
                                "                                (default:  KESTAL.CTL).",
                                "Press any key",
                            });
  return lines;
}

}  // namespace kestal
