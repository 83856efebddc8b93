#pragma once

// The host file system as the stages need it. Every path is a DOS path as the
// system writes it ("C:\FILES\MISC\FILES.BBS"); only the host implementation turns
// it into a host path: KESTAL_DRIVE_<L> maps drive letters to host directories,
// "\" and "/" both separate components, a path without a drive letter is a host
// path (absolute or relative to the current directory), and each component is
// found by its exact name first, else by the one directory entry matching it
// ignoring ASCII case. A path on an unmapped drive does not exist; failures on it
// name the drive and the variable to set.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/environment.h"
#include "host/io_result.h"
#include "host/name_list.h"

namespace kestal {

// Writes one new file. Nothing is visible under the file's name until Commit has
// written everything and flushed it to disk (a work file of CreateWorkFile
// aside, which stands under its own name while it is written); a writer
// destroyed without a successful Commit removes what it wrote.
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

// Holds directories against every other run that locks them; released when
// destroyed, and by the kernel when the process dies, so that a killed run
// leaves no lock behind.
class DirectoryLock {
 public:
  virtual ~DirectoryLock() = default;
};

struct LockResult {
  // nullptr when another process kept a directory past the wait limit.
  std::unique_ptr<DirectoryLock> lock;
  int waitedSeconds = 0;  // when given up: the wait limit, which has passed
};

struct PathResult {
  bool ok = false;
  std::string path;
  std::string error;  // when !ok
};

struct ReadResult {
  bool ok = false;
  std::string data;   // the whole file, bytes unchanged
  std::string error;  // when !ok
  bool tooLarge = false;  // ReadFileUpTo: the file holds more than its limit
};

// What other programs did with a file while they were held off it.
enum class OtherOpeners {
  kNone,      // none had it open, none tried to open it
  kSome,      // one had it open already, or tried to open it and does so now
  kUnknown,   // they could not be held off (not the file's owner, a file system that cannot)
};

// Keeps every other program from opening a file, for a moment: an open of it
// waits until the hold is released. Meant for a few system calls, never for a
// wait on anything outside the run: the kernel lets the waiting programs go on
// by itself after some tens of seconds.
class OpenersHeldOff {
 public:
  virtual ~OpenersHeldOff() = default;  // releases, if Release has not
  // Lets the waiting programs go on and says what the hold saw.
  virtual OtherOpeners Release() { return OtherOpeners::kUnknown; }
};

// A whole file's bytes, for reading, held for as long as the view lives.
class FileView {
 public:
  virtual ~FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  std::string_view bytes() const { return bytes_; }
  // Whether the file still stands under its name as it was read: not written,
  // cut short or replaced by another program since. A view that cannot tell
  // says yes.
  virtual bool Unchanged() const { return true; }
  // What the file holds from `offset` to its end now, read through the view's
  // own handle on it, also once another file has taken its name (a program
  // that opened it before may still add to it); nullopt when the file has been
  // cut shorter than that. A view that cannot tell says nothing is there.
  virtual std::optional<std::string> BytesFrom(size_t /*offset*/) const { return std::string(); }
  // Holds other programs off the file the view reads (see OpenersHeldOff),
  // not off its name: a file renamed into its place is open to all. A view
  // that cannot hold anything off says so on Release. The hold lives no
  // longer than the view.
  virtual std::unique_ptr<OpenersHeldOff> HoldOffOpeners() const { return std::make_unique<OpenersHeldOff>(); }
  // Whether another program still has the file open; a view that cannot tell
  // says no.
  virtual bool OpenElsewhere() const { return false; }

 protected:
  FileView() = default;
  void Show(std::string_view bytes) { bytes_ = bytes; }

 private:
  std::string_view bytes_;
};

// A view of bytes that have been read into memory.
class HeldBytes : public FileView {
 public:
  explicit HeldBytes(std::string bytes) : held_(std::move(bytes)) { Show(held_); }

 private:
  std::string held_;
};

struct ViewResult {
  std::unique_ptr<FileView> view;  // nullptr when the file cannot be read
  std::string error;               // when there is no view
};

// What stands at a name, seen without following a link.
enum class EntryKind { kRegular, kDirectory, kSymlink, kOther /* device, FIFO, socket */ };

struct DirectoryEntry {
  std::string name;
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;  // bytes, for a regular file
};

struct EntryList {
  bool ok = false;
  std::vector<DirectoryEntry> entries;  // byte order of the names
  std::string error;                    // when !ok
};

struct ListResult {
  bool ok = false;
  NameList names;      // ordinary files, byte order
  std::string error;   // when !ok
};

// A work directory of one run's own, for unpacking and packing archives: a
// directory in a parent that all runs share (the board directory's KSTTMP),
// which no other run uses, empties or removes while it is held. The hold is a
// lock that the programs started by the run inherit, so that it lasts while
// an archiver of a run that was killed still writes there. Beside the
// directory a few lines of records say what the run made, for the run that
// finds the directory left behind.
class WorkDirectory {
 public:
  virtual ~WorkDirectory() = default;  // releases the hold; removes nothing
  // The directory as a host path, absolute, and as the screen names it
  // ("KSTTMP\<name>"). Left over from a run of an older kind: the parent's
  // loose entries, shown as the parent itself.
  virtual const std::string& HostPath() const = 0;
  virtual const std::string& ShownName() const = 0;
  // The records, one line each, in the order written (no line end in a line).
  virtual std::vector<std::string> Records() = 0;
  virtual IoResult Record(const std::string& line) = 0;
  // Removes everything inside (no link is followed), the directory itself and
  // its records, and the parent when nothing else is left in it.
  virtual IoResult Remove() = 0;
};

struct WorkDirectoryResult {
  std::unique_ptr<WorkDirectory> directory;  // nullptr when none could be made
  std::string error;
};

struct LeftoverWork {
  // The work directories that ended runs left behind (their hold is free),
  // each held now for this run to clear away.
  std::vector<std::unique_ptr<WorkDirectory>> taken;
  // The records of the work directories that a process still holds (a run
  // that is still going, or an archiver that a killed run left running), read
  // as they stand; nothing of these directories is taken or changed.
  std::vector<std::string> busyRecords;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The answer of ReadFileUpTo for a file of `size` bytes, over its limit.
  static ReadResult TooLarge(const std::string& path, uint64_t size) {
    ReadResult result;
    result.tooLarge = true;
    result.error = path + " holds " + std::to_string(size) + " bytes";
    return result;
  }

  // An ordinary file (or a link to one) that can be opened for reading.
  // Directories, wildcard names and the empty name are not.
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Anything at all under the name: a file that cannot be read, a directory, a
  // link that leads nowhere.
  virtual bool PathExists(const std::string& path) { return FileExists(path) || DirectoryExists(path); }
  // Whether a directory can be worked in: Ok when it exists, is a directory, and
  // can be listed and entered; otherwise the reason, naming the path as written
  // (for a drive that is not mapped, the variable to set).
  virtual IoResult CheckDirectory(const std::string& path) {
    if (DirectoryExists(path)) return IoResult::Ok();
    return IoResult::Fail("Cannot open directory " + path);
  }

  virtual ReadResult ReadFile(const std::string& path) = 0;
  // ReadFile for a file that should be small: one that holds more than `limit`
  // bytes is not read at all (!ok, tooLarge, its size in the error), so that
  // a huge or endless file under a small file's name costs nothing.
  virtual ReadResult ReadFileUpTo(const std::string& path, uint64_t limit) {
    ReadResult read = ReadFile(path);
    if (read.ok && read.data.size() > limit) return TooLarge(path, read.data.size());
    return read;
  }
  // The file as ReadFile reads it, for a large file read once: the host maps
  // it rather than copy it, and the view can tell whether another program has
  // changed the file since.
  virtual ViewResult ViewFile(const std::string& path) { return ReadFileWatched(path); }
  // The file as ReadFile reads it, always copied into memory (never mapped,
  // so that nothing another program does to the file changes the bytes), in a
  // view that can tell whether another program has changed the file since:
  // for a listing that a stage works on for long, with questions between.
  virtual ViewResult ReadFileWatched(const std::string& path) {
    ReadResult read = ReadFile(path);
    if (!read.ok) return {nullptr, read.error.empty() ? "Cannot read " + path : read.error};
    return {std::make_unique<HeldBytes>(std::move(read.data)), ""};
  }

  // Starts writing `path` (created, or replacing an existing file of that name in
  // any letter case when committed). Returns nullptr and sets *error when the file
  // cannot be created.
  // The new file takes the mode and, where the process may set them, the owner
  // and group of the file it replaces; a file new to the directory gets the
  // usual mode of a new file. The work file is never open to more users than
  // the finished file will be.
  virtual std::unique_ptr<FileWriter> CreateFile(const std::string& path, std::string* error) = 0;
  // As CreateFile, but the new file takes the mode, owner and group of `model`
  // (a listing, for its work file and its backup).
  virtual std::unique_ptr<FileWriter> CreateFileLike(const std::string& path, const std::string& model,
                                                     std::string* error) = 0;
  // Starts writing the work file `path` in place, for a caller that puts it
  // in place itself with Rename (a listing's KSTS.TMP): it stands under its
  // own name from the start, readable by its owner only, and that is what a
  // run that dies meanwhile leaves. Commit gives it the mode, owner and group
  // of `model`, flushes it to disk and renames nothing. Whatever stood at the
  // name before is replaced from the start. A file system that writes every
  // file through a hidden one of its own may make the work file that way too.
  virtual std::unique_ptr<FileWriter> CreateWorkFile(const std::string& path, const std::string& model,
                                                     std::string* error) {
    return CreateFileLike(path, model, error);
  }

  // Renames `from` to `to` in one atomic step; an existing `to` (matched ignoring
  // case, keeping its stored name) is replaced.
  virtual IoResult Rename(const std::string& from, const std::string& to) = 0;
  // Adds `bytes` at the end of the existing regular file `path`, in place,
  // as another program appending to it would, and flushes them to disk.
  virtual IoResult AppendToFile(const std::string& path, std::string_view /*bytes*/) {
    return IoResult::Fail("Cannot write " + path);
  }
  virtual IoResult DeleteFile(const std::string& path) = 0;
  virtual IoResult RemoveDirectory(const std::string& path) = 0;
  virtual IoResult ChangeDirectory(const std::string& path) = 0;

  // Locks the directories (each once, however it is named) against other runs.
  // While another process holds one, `waiting` is called about once a second,
  // the first time at once (it may end the run), until the wait limit
  // KESTAL_LOCK_WAIT (seconds, default 60) has passed. A directory that cannot
  // be opened is not locked: there is nothing in it to protect.
  virtual LockResult LockDirectories(const std::vector<std::string>& directories,
                                     const std::function<void()>& waiting) = 0;

  // Removes the hidden work files that writers of this file system leave in
  // `directory` when a run dies before its commit. Only call it while the
  // directory is locked, or another run's work in progress goes with them.
  virtual void RemoveWorkFiles(const std::string& directory) = 0;
  // RemoveWorkFiles, and the ordinary file `workFileName` in `directory` (found
  // as FileExists finds it) that a run of another kind may have left. The host
  // does both in one pass over the directory: in an area of a hundred thousand
  // files, every lookup of a name that is not there reads the whole directory.
  virtual void RemoveLeftovers(const std::string& directory, const std::string& workFileName) {
    RemoveWorkFiles(directory);
    const std::string path = directory + "\\" + workFileName;
    if (FileExists(path)) DeleteFile(path);
  }

  // The file that `path` names once its symbolic links are followed: `path`
  // itself when it is no link (or does not exist), else the host path of the
  // final target. Fails for a link that leads nowhere or into a loop.
  virtual PathResult LinkTarget(const std::string& path) = 0;

  // The DOS read-only attribute: the file exists and has no write permission
  // bit, or the running user may not write it (only the bits count for root,
  // who may write anything), or it lies on a read-only file system.
  virtual bool IsReadOnly(const std::string& path) = 0;

  // The ordinary files of a directory (regular files and links to them; names
  // beginning with "." are hidden), in byte order.
  virtual ListResult ListFiles(const std::string& directory) = 0;

  // Every entry of a directory ("." and ".." aside), hidden ones included, each
  // with what it is; links are reported as links, never followed.
  virtual EntryList ListEntries(const std::string& directory) = 0;
  // What stands at `path` itself (a link at its last component is not
  // followed); nullopt when nothing does.
  virtual std::optional<DirectoryEntry> EntryAt(const std::string& path) = 0;
  // Makes `path` the current directory only when it is a real directory: a link
  // at its last component is refused, not followed.
  virtual IoResult EnterDirectory(const std::string& path) = 0;
  // Removes everything inside the directory `path`, subdirectories included. No
  // link is ever followed: a link inside is removed as a link, and `path` itself
  // must be a real directory. The directory stays.
  virtual IoResult EmptyDirectory(const std::string& path) = 0;

  // A new work directory of this run's own in `parent`, which is made when it
  // is missing and is never used when it is anything but a real directory.
  virtual WorkDirectoryResult MakeWorkDirectory(const std::string& parent) {
    return {nullptr, "Cannot make a work directory in " + parent + ": not on this file system"};
  }
  // The work directories in `parent` that ended runs left behind, and the
  // records of those that are still held, in one look at `parent`.
  virtual LeftoverWork TakeLeftoverWorkDirectories(const std::string& /*parent*/) { return {}; }

  // The current directory as a host path; handing it to ChangeDirectory returns there.
  virtual std::string CurrentDirectory() = 0;

  // The host path that `path` resolves to (existing components matched ignoring
  // case, the rest as written). nullopt for a path on an unmapped drive.
  virtual std::optional<std::string> HostPath(const std::string& path) = 0;
};

// The real file system of this machine, with the drive mapping of `env`.
std::unique_ptr<FileSystem> MakeHostFileSystem(const Environment& env);

// A host path that stays right once the current directory is another (a work
// directory): a relative one is taken from the directory the run is in.
// nullopt on an unmapped drive.
std::optional<std::string> AbsoluteHostPath(FileSystem& fs, const std::string& path);

// The name of a hidden work file that a writer of the host file system leaves
// behind when its run dies before the commit (RemoveWorkFiles removes them).
bool IsHiddenWorkFileName(std::string_view name);

}  // namespace kestal
