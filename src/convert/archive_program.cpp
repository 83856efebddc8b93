#include "convert/archive_program.h"

#include "convert/member_check.h"
#include "host/command_runner.h"

namespace kestal {

std::string WorkDirectoryTrouble(FileSystem& fs) {
  std::optional<DirectoryEntry> at = fs.EntryAt(kWorkDirectory);
  if (!at || at->kind == EntryKind::kDirectory) return "";
  return std::string("the work directory ") + kWorkDirectory + " is " + KindText(at->kind) + ", not a directory";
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

std::string BuildCommand(const std::string& templateText, const std::string& inserted) {
  size_t mark = templateText.rfind('%');
  if (mark == std::string::npos) return templateText;
  return templateText.substr(0, mark) + inserted + templateText.substr(mark + 1);
}

namespace {

// While an archive program works: the work directory is the current
// directory, and however that ends, it is emptied and the run is back where it
// was, if it can get there. Nothing here writes to the screen or throws.
class InWorkDirectory {
 public:
  InWorkDirectory(FileSystem& fs, std::string parent) : fs_(fs), parent_(std::move(parent)) {}
  ~InWorkDirectory() {
    try {
      fs_.EmptyDirectory(".");
      fs_.ChangeDirectory(parent_);
    } catch (...) {
    }
  }
  InWorkDirectory(const InWorkDirectory&) = delete;
  InWorkDirectory& operator=(const InWorkDirectory&) = delete;

 private:
  FileSystem& fs_;
  std::string parent_;
};

}  // namespace

UnpackOutcome UnpackInWorkDirectory(ListingContext& ctx, const WorkDirectory& work, const std::string& extractTemplate,
                                    const std::string& archiveHost,
                                    const std::function<void(const Extraction&)>& inWork) {
  const std::string parent = ctx.fs.CurrentDirectory();
  if (!ctx.fs.EnterDirectory(work.HostPath())) return {UnpackOutcome::Status::kNotEntered, ""};
  UnpackOutcome outcome;
  {
    InWorkDirectory within(ctx.fs, parent);
    // Nothing of an earlier archive may be taken for this one's.
    if (IoResult emptied = ctx.fs.EmptyDirectory("."); !emptied) {
      outcome = {UnpackOutcome::Status::kNotEmptied, emptied.error};
    } else {
      const std::string command = BuildCommand(extractTemplate, QuoteForShell(archiveHost));
      ShowArchiveCommand(ctx.op, command);
      Extraction extraction;
      extraction.status = ctx.op.RunCommand(command);
      ctx.op.CheckForAbort();
      // What came out is outside input as much as the archive was.
      if (extraction.status == 0) extraction.unpacked = ReadTreeMembers(work.HostPath());
      inWork(extraction);
    }
  }
  if (ctx.fs.CurrentDirectory() != parent && !ctx.fs.ChangeDirectory(parent)) ctx.op.AbortRun();
  return outcome;
}

}  // namespace kestal
