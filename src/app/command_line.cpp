#include "app/command_line.h"

#include "app/screens.h"
#include "platform/ascii.h"

namespace kestal {

RunOptions ReadOptions(const std::vector<std::string>& words) {
  RunOptions options;
  for (std::string word : words) {
    if (!word.empty() && word[0] == '-') word[0] = '/';
    if (word == "/S") {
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
    }
    // Any other word beginning with "/" is ignored without a message.
  }
  if (options.controlFileName.empty()) options.controlFileName = "KESTAL.CTL";
  return options;
}

HostOption FindHostOption(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    const std::string upper = UpperAscii(argument);
    if (upper == "--HELP") return HostOption::kHelp;
    if (upper == "--VERSION") return HostOption::kVersion;
  }
  return HostOption::kNone;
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
