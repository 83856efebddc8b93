#pragma once

// The file system of a dry run. Everything is read from the file system
// beneath, and nothing is ever written there: each change a stage makes (a file
// written, appended to, renamed or deleted; a directory made, emptied or
// removed; a work directory made or removed; leftover work files removed) is
// recorded instead, as a line that says what a run would do, and its result is
// kept in memory. Later reads of the same run see that result as they would
// see the disk after a real run: the sort reads the listing that the check
// would have written, a listing that would be created is read and checked, a
// file that would be deleted is gone, a work directory that would be made can
// be entered (the current directory then is that directory only here; the
// process stays where it was).
//
// Paths are told apart by the host path they resolve to (the file system
// beneath resolves drives and letter case), the last component's link followed
// for a read, so that a listing written where its link points is read back
// through the link; a name made here is found again ignoring ASCII case, as
// the host finds its own.
//
// A change that the disk would refuse is refused here too, as far as it can be
// foreseen from what is there: a file in a directory that does not exist or
// that the run may not write, a rename or deletion of a file that is not
// there. Locks are taken on the file system beneath, so that a dry run never
// reads a listing that another run is writing.
//
// The memory it takes is the size of what the run writes: a listing rewritten
// twice (checked, then sorted) is held once, as last written.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace kestal {

class RecordingFileSystem : public FileSystem {
 public:
  using ShowLine = std::function<void(const std::string&)>;

  explicit RecordingFileSystem(FileSystem& inner);
  ~RecordingFileSystem() override;
  RecordingFileSystem(const RecordingFileSystem&) = delete;
  RecordingFileSystem& operator=(const RecordingFileSystem&) = delete;

  // Where each change's line goes once it is recorded (nothing: it is only
  // kept). A file that is written and then renamed in place (a work file
  // replacing a listing) is one line, given at the rename; a file written and
  // left under its name is told at the next call.
  void ShowChangesTo(ShowLine show);
  // Every change's line so far, in order ("Would write C:\FILES\A\FILES.BAK
  // (12 lines)").
  const std::vector<std::string>& ChangeLines();
  // What the disk would hold differently once the run is over, one line for
  // each host path that would change, in their order (so a directory's files
  // come together): "would create ...", "would replace ...", "would delete
  // ...". A work file written and renamed away changes nothing and is not
  // among them.
  std::vector<std::string> NetChanges();

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool PathExists(const std::string& path) override;
  IoResult CheckDirectory(const std::string& path) override;
  ReadResult ReadFile(const std::string& path) override;
  ReadResult ReadFileUpTo(const std::string& path, uint64_t limit) override;
  ViewResult ViewFile(const std::string& path) override;
  ViewResult ReadFileWatched(const std::string& path) override;
  std::unique_ptr<FileWriter> CreateFile(const std::string& path, std::string* error) override;
  std::unique_ptr<FileWriter> CreateFileLike(const std::string& path, const std::string& model,
                                             std::string* error) override;
  // A work file is recorded as any file is: nothing stands under its name
  // until the run is over, and then nothing does.
  std::unique_ptr<FileWriter> CreateWorkFile(const std::string& path, const std::string& model,
                                             std::string* error) override {
    return CreateFileLike(path, model, error);
  }
  IoResult Rename(const std::string& from, const std::string& to) override;
  IoResult AppendToFile(const std::string& path, std::string_view bytes) override;
  IoResult DeleteFile(const std::string& path) override;
  IoResult RemoveDirectory(const std::string& path) override;
  IoResult ChangeDirectory(const std::string& path) override;
  LockResult LockDirectories(const std::vector<std::string>& directories,
                             const std::function<void()>& waiting) override;
  void RemoveWorkFiles(const std::string& directory) override;
  void RemoveLeftovers(const std::string& directory, const std::string& workFileName) override;
  PathResult LinkTarget(const std::string& path) override;
  bool IsReadOnly(const std::string& path) override;
  ListResult ListFiles(const std::string& directory) override;
  EntryList ListEntries(const std::string& directory) override;
  std::optional<DirectoryEntry> EntryAt(const std::string& path) override;
  IoResult EnterDirectory(const std::string& path) override;
  IoResult EmptyDirectory(const std::string& path) override;
  WorkDirectoryResult MakeWorkDirectory(const std::string& parent) override;
  LeftoverWork TakeLeftoverWorkDirectories(const std::string& parent) override;
  std::string CurrentDirectory() override;
  std::optional<std::string> HostPath(const std::string& path) override;

 private:
  class Writer;
  class MadeWorkDirectory;
  class LeftWorkDirectory;
  friend class Writer;
  friend class MadeWorkDirectory;
  friend class LeftWorkDirectory;

  // What the run has made of one path.
  struct Node {
    enum class State { kFile, kDirectory, kGone };
    State state = State::kGone;
    std::string data;   // a file's bytes
    // What stood there on the disk before the run changed it (nothing: nullopt).
    std::optional<EntryKind> before;
  };
  // A file written and committed, whose line waits for the next call: a
  // rename of it right away makes one line of the two.
  struct Pending {
    std::string key;
    std::string line;  // the line when no rename follows
  };

  // The path's key: its host path, absolute.
  std::optional<std::string> KeyOf(const std::string& path);
  // The node of `key`, or of the one name made here that matches it ignoring
  // case.
  std::map<std::string, Node>::iterator FindIt(const std::string& key);
  // The path's node, also where the disk's link at its last component points.
  Node* Find(const std::string& path);
  // The node of `key`, made (with what the disk holds there) when missing.
  Node& Touch(const std::string& key);
  // What stands at `key` on the disk (no link followed); an absent name is
  // remembered, so that it is looked for in every letter case only once.
  std::optional<DirectoryEntry> DiskEntry(const std::string& key);
  // The nodes directly inside the directory `key`.
  std::vector<std::pair<std::string, Node*>> ChildrenOf(const std::string& key);
  // What a file holds now, here or on the disk; nullopt when it is no file.
  std::optional<std::string> CurrentContent(const std::string& path, Node* node);
  // What a file of `data` written at `path` (its node `node`) replaces.
  enum class Replaced { kNothing, kOther, kSameBytes };
  Replaced WhatIsReplaced(const std::string& path, Node* node, std::string_view data);
  // Whether the disk's regular file at `key` holds `data`; its bytes are read
  // only when the sizes agree.
  bool DiskFileHolds(const std::string& key, std::string_view data);
  // Whether a new entry may be made in the parent of `key`; otherwise why not.
  std::optional<std::string> WhyNoNewEntry(const std::string& verb, const std::string& path, const std::string& key);
  void Committed(const std::string& key, const std::string& shown, std::string data);
  void Record(std::string line);
  // Gives the line of a file written, when no rename of it followed.
  void Settle();
  IoResult GoTo(const std::string& path, IoResult (FileSystem::*onDisk)(const std::string&));
  // How a listing of a directory starts: from the disk's (what the recording
  // changed in it then laid over), or from nothing (a directory only the
  // recording holds); or it fails (the recording has it gone, or a file).
  struct ListingStart {
    std::optional<std::string> key;
    bool fromDisk = true;
    std::string error;
  };
  ListingStart StartListing(const std::string& directory);
  void RemoveMadeWork(const std::string& key, const std::string& parentKey);
  void RemoveLeftWork(const std::string& hostPath, const std::string& shown);

  FileSystem& inner_;
  ShowLine show_;
  std::vector<std::string> lines_;
  std::map<std::string, Node> nodes_;
  std::set<std::string> absent_;  // keys that name nothing on the disk
  std::optional<Pending> pending_;
  std::optional<std::string> current_;  // a directory made here, entered
  int workDirectories_ = 0;
};

}  // namespace kestal
