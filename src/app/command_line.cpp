#include "app/command_line.h"

#include "app/screens.h"

namespace kestal {

namespace {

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
    } else if (word == "/S") {
      options.sortOnly = true;
    } else if (word == "/A") {
      options.autoDescribe = true;
    } else if (word == "/L") {
      options.localMode = true;
    } else if (word == "/C") {
      options.convertArchives = true;
    } else if (word == "/N") {
      options.noBackup = true;
    } else if (word == "/X") {
      options.noSort = true;
    } else if (word == "/E") {
      options.useExclusions = true;
    } else if (word.rfind("/F", 0) == 0) {
      // The character right after /F is a separator, whatever it is; but a
      // drive letter and its colon right after /F (the tail is upper-cased) are
      // the path itself, written without the separator (/FC:\FILES).
      options.singleArea = true;
      const bool driveFirst = word.size() > 3 && word[2] >= 'A' && word[2] <= 'Z' && word[3] == ':';
      const size_t start = driveFirst ? 2 : 3;
      options.singleAreaPath = word.size() > start ? word.substr(start) : std::string();
      if (!options.singleAreaPath.empty() && options.singleAreaPath.back() == '\\') {
        options.singleAreaPath.pop_back();
      }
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
  return {
      "Kestal - Version " + std::string(versionText) + "  " + std::string(kHelpCredit),
      std::string(kCreditLine1),
      std::string(kCreditLine2),
      "Command line options",
      "",
      "/A - Automatic mode:  Uses KESTAL.FDS to assign default descriptions to files.",
      "/E - Exclude mode:    Uses KESTAL.ECL to exclude certain directories",
      "/C - Convert mode:    Convert archive types to defined standard.",
      "                      Uses KESTAL.CNV",
      "/F - drive:\\path:     Will skip FLSEARCH.CTL and work only with the",
      "                      specified file (eg. /F-D:\\FILES\\MISC)",
      "/L - Local mode:      Run in local mode.  Does not require DORINFO1.DEF.",
      "/N - No backup mode:  Will NOT backup FILES.BBS.  Use with CAUTION.",
      "/S - Sort mode:       Sort FILES.BBS only.  No other checking.",
      "/X - No sort mode:    Will NOT sort the FILES.BBS",
      "",
      "Control File (eg. KESTAL.CFG) - Changes the default control file name",
      "                                (default:  KESTAL.CTL).",
      "Press any key",
  };
}

}  // namespace kestal
