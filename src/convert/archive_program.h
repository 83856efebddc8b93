#pragma once

// What every run of an outside archive program on an upload shares, whether it
// unpacks the archive to repack it (/C) or to read its FILE_ID.DIZ (--diz):
// the work directory, a directory of the run's own under KSTTMP in the board
// directory, which the program runs in; the host paths put into its command;
// and the command shown exactly as it is run.

#include <optional>
#include <string>

#include "host/file_system.h"
#include "listing/operator.h"

namespace kestal {

// The parent of every run's work directory, in the board directory (the
// current directory while the areas are checked and converted).
inline constexpr const char* kWorkDirectory = "KSTTMP";

// Why the work directory's name cannot be used: anything but a real directory
// there (a link would lead the unpacking and the emptying into a directory of
// files that are not ours). Empty when it can.
std::string WorkDirectoryTrouble(FileSystem& fs);

// A host path that stays right once the current directory is the work
// directory: a relative area path is taken from the directory the run is in.
// nullopt on an unmapped drive.
std::optional<std::string> AbsoluteHostPath(FileSystem& fs, const std::string& path);

// "Calling archive program." and the command, on a cleared screen (local: the
// whole console, which the start banner repaints afterwards).
void ShowArchiveCommand(Operator& op, const std::string& command);

// While an archive program works: the work directory is the current
// directory, and however that ends, it is emptied and the run is back where it
// was. Nothing here writes to the screen or throws.
class InWorkDirectory {
 public:
  InWorkDirectory(FileSystem& fs, std::string parent) : fs_(fs), parent_(std::move(parent)) {}
  ~InWorkDirectory();
  InWorkDirectory(const InWorkDirectory&) = delete;
  InWorkDirectory& operator=(const InWorkDirectory&) = delete;

 private:
  FileSystem& fs_;
  std::string parent_;
};

}  // namespace kestal
