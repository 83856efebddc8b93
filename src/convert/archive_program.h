#pragma once

// What every run of an outside archive program on an upload shares, whether it
// unpacks the archive to repack it (/C) or to read its FILE_ID.DIZ (--diz):
// the work directory, a directory of the run's own under KSTTMP in the board
// directory, which the program runs in; the host paths put into its command;
// and the command shown exactly as it is run.

#include <functional>
#include <optional>
#include <string>

#include "host/file_system.h"
#include "host/member_tree.h"
#include "listing/listing_context.h"
#include "listing/operator.h"

namespace kestal {

// The parent of every run's work directory, in the board directory (the
// current directory while the areas are checked and converted).
inline constexpr const char* kWorkDirectory = "KSTTMP";

// Why the work directory's name cannot be used: anything but a real directory
// there (a link would lead the unpacking and the emptying into a directory of
// files that are not ours). Empty when it can.
std::string WorkDirectoryTrouble(FileSystem& fs);

// "Calling archive program." and the command, on a cleared screen (local: the
// whole console, which the start banner repaints afterwards).
void ShowArchiveCommand(Operator& op, const std::string& command);

// The command from a template: at each "%" the command becomes the text before
// it, `inserted`, and the text after it, so only the last "%" is replaced.
std::string BuildCommand(const std::string& templateText, const std::string& inserted);

// What an extract command left in the work directory.
struct Extraction {
  // The command's exit status; kCommandNotRun when it was recorded, not run
  // (a dry run).
  int status = 0;
  // What came out, read when the status is 0.
  TreeListing unpacked;
};

// How an unpacking in a work directory went: kDone once the command has run;
// else nothing was run, as the work directory could not be entered, or not
// emptied (`error` says why).
struct UnpackOutcome {
  enum class Status { kDone, kNotEntered, kNotEmptied };
  Status status = Status::kDone;
  std::string error;
};

// Unpacks the archive at `archiveHost` (an absolute host path) with the
// extract command `extractTemplate` in `work`: enters and empties it, shows
// and runs the command, reads what came out and hands that to `inWork`, which
// runs while the work directory is still the current directory. However that
// ends, the work directory is emptied and the run goes back to the directory
// it was in; a run that cannot get back there ends (AbortRun), since the areas'
// paths may be relative to it.
UnpackOutcome UnpackInWorkDirectory(ListingContext& ctx, const WorkDirectory& work, const std::string& extractTemplate,
                                    const std::string& archiveHost,
                                    const std::function<void(const Extraction&)>& inWork);

}  // namespace kestal
