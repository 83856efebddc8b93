#include "convert/archive_program.h"

#include "convert/member_check.h"

namespace kestal {

std::string WorkDirectoryTrouble(FileSystem& fs) {
  std::optional<DirectoryEntry> at = fs.EntryAt(kWorkDirectory);
  if (!at || at->kind == EntryKind::kDirectory) return "";
  return std::string("the work directory ") + kWorkDirectory + " is " + KindText(at->kind) + ", not a directory";
}

std::optional<std::string> AbsoluteHostPath(FileSystem& fs, const std::string& path) {
  std::optional<std::string> host = fs.HostPath(path);
  if (host && !host->empty() && (*host)[0] != '/') {
    std::string base = fs.CurrentDirectory();
    if (!base.empty() && base.back() != '/') base += '/';
    *host = base + *host;
  }
  return host;
}

void ShowArchiveCommand(Operator& op, const std::string& command) {
  if (op.IsDoorMode()) {
    op.NewLines(1);
    op.Print("Calling archive program.");
    op.NewLines(1);
    op.Print("Command: " + command);
    op.NewLines(1);
  } else {
    op.SetTextWindow(1, 25);
    op.ClearScreen();
    op.NewLines(1);
    op.PrintLine("Calling archive program.");
    op.PrintLine("Command: " + command);
  }
}

InWorkDirectory::~InWorkDirectory() {
  try {
    fs_.EmptyDirectory(".");
    fs_.ChangeDirectory(parent_);
  } catch (...) {
  }
}

}  // namespace kestal
