#pragma once

// A file system held in memory, for tests and fuzz targets that need an area
// without touching the disk. It speaks DOS paths as the host one does: "\" and
// "/" both separate, a path without a drive is relative to the current
// directory (one that starts with a separator to the root of the current drive),
// "." and ".." are followed, and each component is found by its exact name first,
// else by the one entry of its directory that matches it ignoring ASCII case.
// Only the drives given exist; a path on any other drive does not. Names
// beginning with "." are hidden from ListFiles. Nothing here is atomic or
// durable: there is only one copy of everything.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace kestal::testing {

class MemoryFileSystem : public FileSystem {
 public:
  // Drives (letters) that exist, each with an empty root; the current directory
  // is the root of the first.
  explicit MemoryFileSystem(const std::string& drives = "C");

  // Set-up and inspection for tests: directories are made with their parents.
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, std::string data);
  // The file's bytes, nullopt when there is no file.
  std::optional<std::string> Contents(const std::string& path) const;

  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  ReadResult ReadFile(const std::string& path) override;
  std::unique_ptr<FileWriter> CreateFile(const std::string& path, std::string* error) override;
  // There are no modes or owners to copy: as CreateFile.
  std::unique_ptr<FileWriter> CreateFileLike(const std::string& path, const std::string& model,
                                             std::string* error) override;
  IoResult Rename(const std::string& from, const std::string& to) override;
  IoResult AppendToFile(const std::string& path, std::string_view bytes) override;
  IoResult DeleteFile(const std::string& path) override;
  IoResult RemoveDirectory(const std::string& path) override;
  IoResult ChangeDirectory(const std::string& path) override;
  // One process holds every directory at once: a lock is granted at once.
  LockResult LockDirectories(const std::vector<std::string>& directories,
                             const std::function<void()>& waiting) override;
  // Writers here leave nothing behind.
  void RemoveWorkFiles(const std::string&) override {}
  // There are no links: every path names itself.
  PathResult LinkTarget(const std::string& path) override { return {true, path, ""}; }
  // Files marked with SetReadOnly.
  bool IsReadOnly(const std::string& path) override;
  void SetReadOnly(const std::string& path);
  ListResult ListFiles(const std::string& directory) override;
  // Files and directories only: there are no links or devices here.
  EntryList ListEntries(const std::string& directory) override;
  std::optional<DirectoryEntry> EntryAt(const std::string& path) override;
  IoResult EnterDirectory(const std::string& path) override { return ChangeDirectory(path); }
  IoResult EmptyDirectory(const std::string& path) override;
  std::string CurrentDirectory() override;
  std::optional<std::string> HostPath(const std::string& path) override;

 private:
  struct Node {
    bool directory = false;
    std::string data;
  };
  friend class MemoryFileWriter;

  // The key of `path`: "C:" for a root, else "C:\A\B" with each existing
  // component in its stored case. nullopt on a drive that does not exist.
  std::optional<std::string> Resolve(const std::string& path) const;
  const Node* Find(const std::string& path) const;
  bool ParentIsDirectory(const std::string& key) const;
  bool HasChildren(const std::string& key) const;
  void Store(const std::string& key, std::string data);

  std::map<std::string, Node> nodes_;
  std::set<std::string> readOnly_;  // keys
  std::string current_;  // a key
};

}  // namespace kestal::testing
