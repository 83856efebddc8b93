#pragma once

// The host file system as the stages need it. Every path is a DOS path as the
// system writes it ("C:\FILES\MISC\FILES.BBS"); only the host implementation turns
// it into a host path: KESTAL_DRIVE_<L> maps drive letters to host directories,
// "\" and "/" both separate components, a path without a drive letter is a host
// path (absolute or relative to the current directory), and each component is
// found by its exact name first, else by the one directory entry matching it
// ignoring ASCII case. A path on an unmapped drive does not exist; failures on it
// name the drive and the variable to set.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/io_result.h"

namespace kestal {

// Writes one new file. Nothing is visible under the file's name until Commit has
// written everything and flushed it to disk; a writer destroyed without a
// successful Commit removes what it wrote.
class FileWriter {
 public:
  virtual ~FileWriter() = default;
  virtual void Write(std::string_view bytes) = 0;
  void WriteLine(std::string_view line) {
    Write(line);
    Write("\r\n");
  }
  // Flushes to disk and closes. Reports the first failure of any Write as well.
  virtual IoResult Commit() = 0;
};

struct ReadResult {
  bool ok = false;
  std::string data;   // the whole file, bytes unchanged
  std::string error;  // when !ok
};

struct ListResult {
  bool ok = false;
  std::vector<std::string> names;  // ordinary files, byte order
  std::string error;               // when !ok
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // An ordinary file (or a link to one) that can be opened for reading.
  // Directories, wildcard names and the empty name are not.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;

  virtual ReadResult ReadFile(const std::string& path) = 0;

  // Starts writing `path` (created, or replacing an existing file of that name in
  // any letter case when committed). Returns nullptr and sets *error when the file
  // cannot be created.
  virtual std::unique_ptr<FileWriter> CreateFile(const std::string& path, std::string* error) = 0;

  // Renames `from` to `to` in one atomic step; an existing `to` (matched ignoring
  // case, keeping its stored name) is replaced.
  virtual IoResult Rename(const std::string& from, const std::string& to) = 0;
  virtual IoResult DeleteFile(const std::string& path) = 0;
  virtual IoResult MakeDirectory(const std::string& path) = 0;
  virtual IoResult RemoveDirectory(const std::string& path) = 0;
  virtual IoResult ChangeDirectory(const std::string& path) = 0;

  // The ordinary files of a directory (regular files and links to them; names
  // beginning with "." are hidden), in byte order.
  virtual ListResult ListFiles(const std::string& directory) = 0;

  // The letter of the mapped drive that holds the current directory (the longest
  // mapping that is a prefix of it), else 'C'.
  virtual char CurrentDrive() = 0;
  // The current directory as a host path; handing it to ChangeDirectory returns there.
  virtual std::string CurrentDirectory() = 0;

  // The host path that `path` resolves to (existing components matched ignoring
  // case, the rest as written). nullopt for a path on an unmapped drive.
  virtual std::optional<std::string> HostPath(const std::string& path) = 0;
};

// The real file system of this machine, with the drive mapping of `env`.
std::unique_ptr<FileSystem> MakeHostFileSystem(const Environment& env);

}  // namespace kestal
