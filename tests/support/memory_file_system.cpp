/*
 * Keeps a drive-letter file system in one ordered map from full path to node, for tests that
 * should not touch the disk. Public calls first turn their path into a key with Resolve, then look
 * that key up. A key has an upper-case drive, single backslashes and no trailing one, so a root is
 * just "C:" and a key without a backslash is a root. Since the map is sorted, everything below a
 * directory forms one unbroken run of keys starting with its key and a backslash; listing,
 * emptying and the child checks rely on this.
 */
#include "support/memory_file_system.h"

#include <algorithm>

#include "host/ascii.h"

namespace kestal::testing {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A root is its own parent, so ".." at the root stays there: "C:\A" gives "C:", and "C:" gives
// "C:" again.
std::string ParentKey(const std::string& key) {
  size_t separator = key.rfind('\\');
  return separator == std::string::npos ? key : key.substr(0, separator);
}

std::string LastComponent(const std::string& key) {
  size_t separator = key.rfind('\\');
  return separator == std::string::npos ? "" : key.substr(separator + 1);
}

IoResult Failure(const std::string& verb, const std::string& path, const char* why) {
  return IoResult::Fail("Cannot " + verb + " " + path + ": " + why);
}

}  // namespace

// Gathers bytes in memory and touches the file system only in Commit, so a writer dropped before
// that leaves an existing file as it was. It refers to the file system and must not outlive it.
class MemoryFileWriter : public FileWriter {
 public:
  MemoryFileWriter(MemoryFileSystem& fs, std::string key, std::string path)
      : fs_(fs), key_(std::move(key)), path_(std::move(path)) {}
  void Write(std::string_view bytes) override { data_.append(bytes); }
  IoResult Commit() override {
    // CreateFile made the same checks, but the parent may have been removed, or a directory put at
    // the key, while the writer was open.
    auto node = fs_.nodes_.find(key_);
    if (!fs_.ParentIsDirectory(key_) || (node != fs_.nodes_.end() && node->second.directory)) {
      return Failure("write", path_, "No such file or directory");
    }
    fs_.Store(key_, std::move(data_));
    return IoResult::Ok();
  }

 private:
  MemoryFileSystem& fs_;
  std::string key_;
  std::string path_;
  std::string data_;
};

MemoryFileSystem::MemoryFileSystem(const std::string& drives) {
  // Each letter becomes a root directory; a repeated letter lands on the same node.
  for (char drive : drives) nodes_[std::string(1, UpperAscii(drive)) + ":"].directory = true;
  // The first root in map order becomes current, not the first one given: "DC" starts on "C:".
  current_ = nodes_.empty() ? "C:" : nodes_.begin()->first;
}

// Turns a path into a map key without requiring that the entry exists, so that callers can use it
// for new files too. It fails only for an empty path or an unknown drive. With "C:\BBS" current,
// "../files/" becomes "C:\FILES" if that is the one entry matching in any case, and "C:\files" if
// there is none.
std::optional<std::string> MemoryFileSystem::Resolve(const std::string& path) const {
  if (path.empty()) return std::nullopt;
  std::string rest = path;
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::string key = current_;
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':') {
    std::string drive = std::string(1, UpperAscii(rest[0])) + ":";
    if (nodes_.find(drive) == nodes_.end()) return std::nullopt;
    rest.erase(0, 2);
    // "D:NAME" is relative to the current directory when that is on D:.
    if (!rest.empty() && rest[0] == '\\') {
      key = drive;
    } else if (current_.compare(0, 2, drive) != 0) {
      // One current directory is kept for all drives, so a relative path on another drive starts
      // at its root.
      key = drive;
    }
  } else if (rest[0] == '\\') {
    // A leading backslash without a drive means the root of the current drive.
    key = current_.substr(0, 2);
  }

  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string component = rest.substr(start, end - start);
    start = end + 1;
    // Doubled and trailing separators give empty components, which name nothing.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // This works on the key text alone, so the component being left need not exist.
      key = ParentKey(key);
      continue;
    }
    std::string exact = key + "\\" + component;
    // An exact spelling wins, which keeps entries that differ only in case reachable.
    if (nodes_.count(exact)) {
      key = exact;
      continue;
    }
    // The one entry matching ignoring case; with none or several, as written.
    const std::string prefix = key + "\\";
    std::string match;
    int matches = 0;
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
      std::string_view name = std::string_view(it->first).substr(prefix.size());
      // The scan also passes deeper entries; a backslash in the remaining name marks them, and
      // they must not count as matches.
      if (name.find('\\') == std::string_view::npos && EqualsIgnoringCase(name, component)) {
        match = it->first;
        ++matches;
      }
    }
    key = matches == 1 ? match : exact;
  }
  return key;
}

const MemoryFileSystem::Node* MemoryFileSystem::Find(const std::string& path) const {
  std::optional<std::string> key = Resolve(path);
  if (!key) return nullptr;
  auto it = nodes_.find(*key);
  return it == nodes_.end() ? nullptr : &it->second;
}

// False for a root, which keeps callers from putting a file in place of a drive.
bool MemoryFileSystem::ParentIsDirectory(const std::string& key) const {
  if (key.find('\\') == std::string::npos) return false;  // a root has no parent
  auto parent = nodes_.find(ParentKey(key));
  return parent != nodes_.end() && parent->second.directory;
}

bool MemoryFileSystem::HasChildren(const std::string& key) const {
  // The added backslash keeps a sibling such as "C:\AB" from counting as a child of "C:\A".
  const std::string prefix = key + "\\";
  auto it = nodes_.lower_bound(prefix);
  return it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

// Creates the file or replaces its data without any checks. Callers must first make sure that the
// parent is a directory and that the key does not name one.
void MemoryFileSystem::Store(const std::string& key, std::string data) {
  Node& node = nodes_[key];
  node.directory = false;
  node.data = std::move(data);
}

void MemoryFileSystem::AddDirectory(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  if (!key) return;
  // Goes from the given directory upwards and stops before the root, so missing parents are made
  // as well.
  for (std::string at = *key; at.find('\\') != std::string::npos; at = ParentKey(at)) {
    nodes_[at].directory = true;
  }
}

void MemoryFileSystem::AddFile(const std::string& path, std::string data) {
  std::optional<std::string> key = Resolve(path);
  if (!key || key->find('\\') == std::string::npos) return;
  AddDirectory(ParentKey(*key));
  Store(*key, std::move(data));
}

// An empty result means a missing entry or a directory; an empty file gives an empty string.
std::optional<std::string> MemoryFileSystem::Contents(const std::string& path) const {
  const Node* node = Find(path);
  if (!node || node->directory) return std::nullopt;
  return node->data;
}

bool MemoryFileSystem::FileExists(const std::string& path) {
  // A pattern names no single file, so it is refused before the lookup.
  if (path.find_first_of("*?") != std::string::npos) return false;
  const Node* node = Find(path);
  return node && !node->directory;
}

bool MemoryFileSystem::DirectoryExists(const std::string& path) {
  const Node* node = Find(path);
  return node && node->directory;
}

ReadResult MemoryFileSystem::ReadFile(const std::string& path) {
  const Node* node = Find(path);
  if (!node) return {false, "", "Cannot read " + path + ": No such file or directory"};
  if (node->directory) return {false, "", "Cannot read " + path + ": Is a directory"};
  return {true, node->data, ""};
}

std::unique_ptr<FileWriter> MemoryFileSystem::CreateFile(const std::string& path, std::string* error) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  // An unresolved path and a new file both leave node at end(), so the key needs its own test. An
  // existing file is accepted here and keeps its data until the writer commits.
  if (!key || !ParentIsDirectory(*key) || (node != nodes_.end() && node->second.directory)) {
    if (error) *error = "Cannot create " + path + ": No such file or directory";
    return nullptr;
  }
  return std::make_unique<MemoryFileWriter>(*this, *key, path);
}

std::unique_ptr<FileWriter> MemoryFileSystem::CreateFileLike(const std::string& path, const std::string&,
                                                              std::string* error) {
  // Nodes hold no attributes to copy, so the model file is ignored.
  return CreateFile(path, error);
}

IoResult MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::optional<std::string> fromKey = Resolve(from);
  std::optional<std::string> toKey = Resolve(to);
  auto source = fromKey ? nodes_.find(*fromKey) : nodes_.end();
  // Files only: a directory is refused, since its children's keys would have to change with it.
  if (source == nodes_.end() || source->second.directory) return Failure("rename", from, "No such file");
  auto target = toKey ? nodes_.find(*toKey) : nodes_.end();
  if (!toKey || !ParentIsDirectory(*toKey) || (target != nodes_.end() && target->second.directory)) {
    return Failure("rename " + from + " to", to, "No such file or directory");
  }
  // Resolve ignores case, so renaming "readme" to "README" can lead back to the same entry. That
  // succeeds here and keeps the stored spelling.
  if (*fromKey == *toKey) return IoResult::Ok();
  // The data is taken out first because erasing destroys the node. A file already at the target is
  // then replaced.
  std::string data = std::move(source->second.data);
  nodes_.erase(source);
  Store(*toKey, std::move(data));
  return IoResult::Ok();
}

IoResult MemoryFileSystem::AppendToFile(const std::string& path, std::string_view bytes) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  // Appending does not create a file; the entry must already be there.
  if (node == nodes_.end() || node->second.directory) return Failure("write", path, "No such file");
  node->second.data.append(bytes);
  return IoResult::Ok();
}

IoResult MemoryFileSystem::DeleteFile(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  if (node == nodes_.end() || node->second.directory) return Failure("delete", path, "No such file");
  nodes_.erase(node);
  return IoResult::Ok();
}

IoResult MemoryFileSystem::RemoveDirectory(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  // A root is a directory too, but it is refused so that drives cannot be removed.
  if (node == nodes_.end() || !node->second.directory || key->find('\\') == std::string::npos) {
    return Failure("remove directory", path, "No such directory");
  }
  if (HasChildren(*key)) return Failure("remove directory", path, "Directory not empty");
  nodes_.erase(node);
  return IoResult::Ok();
}

IoResult MemoryFileSystem::ChangeDirectory(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  if (node == nodes_.end() || !node->second.directory) return Failure("enter", path, "No such directory");
  // The key includes the drive, so this changes the current drive as well.
  current_ = *key;
  return IoResult::Ok();
}

// Grants the lock at once, whatever directories are named, and does not call the callback.
LockResult MemoryFileSystem::LockDirectories(const std::vector<std::string>&, const std::function<void()>&) {
  LockResult result;
  result.lock = std::make_unique<DirectoryLock>();
  return result;
}

bool MemoryFileSystem::IsReadOnly(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  // A mark counts only while an entry exists at that key.
  return key && readOnly_.count(*key) && nodes_.count(*key);
}

void MemoryFileSystem::SetReadOnly(const std::string& path) {
  // The path need not exist yet. The mark is only reported by IsReadOnly; writing and deleting do
  // not consult it.
  if (std::optional<std::string> key = Resolve(path)) readOnly_.insert(*key);
}

ListResult MemoryFileSystem::ListFiles(const std::string& directory) {
  std::optional<std::string> key = Resolve(directory);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  if (node == nodes_.end() || !node->second.directory) {
    return {false, {}, "Cannot list " + directory + ": No such directory"};
  }
  ListResult result{true, {}, ""};
  std::vector<std::string> names;
  const std::string prefix = *key + "\\";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    // The run of keys holds the whole subtree, so deeper files are dropped by comparing their
    // parent. Names starting with a dot are left out below.
    if (it->second.directory || ParentKey(it->first) != *key) continue;
    std::string name = LastComponent(it->first);
    if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  result.names = NameList(names);
  return result;
}

EntryList MemoryFileSystem::ListEntries(const std::string& directory) {
  std::optional<std::string> key = Resolve(directory);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  if (node == nodes_.end() || !node->second.directory) {
    return {false, {}, "Cannot list " + directory + ": No such directory"};
  }
  EntryList result{true, {}, ""};
  const std::string prefix = *key + "\\";
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    // Unlike ListFiles, this keeps directories and names starting with a dot; directories report
    // size 0.
    if (ParentKey(it->first) != *key) continue;
    const Node& child = it->second;
    result.entries.push_back({LastComponent(it->first), child.directory ? EntryKind::kDirectory : EntryKind::kRegular,
                              child.directory ? 0 : child.data.size()});
  }
  std::sort(result.entries.begin(), result.entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return result;
}

std::optional<DirectoryEntry> MemoryFileSystem::EntryAt(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  if (node == nodes_.end()) return std::nullopt;
  const Node& found = node->second;
  // For a root the name is empty, as its key has no last component.
  return DirectoryEntry{LastComponent(*key), found.directory ? EntryKind::kDirectory : EntryKind::kRegular,
                        found.directory ? 0 : found.data.size()};
}

IoResult MemoryFileSystem::EmptyDirectory(const std::string& path) {
  std::optional<std::string> key = Resolve(path);
  auto node = key ? nodes_.find(*key) : nodes_.end();
  if (node == nodes_.end() || !node->second.directory) return Failure("empty", path, "No such directory");
  const std::string prefix = *key + "\\";
  auto first = nodes_.lower_bound(prefix);
  auto last = first;
  while (last != nodes_.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
  // Removes the whole subtree but not the directory itself, whose key lacks the final backslash.
  // Emptying "C:\A" removes "C:\A\B" and "C:\A\B\C" and keeps "C:\A" and "C:\AB".
  nodes_.erase(first, last);
  return IoResult::Ok();
}

std::string MemoryFileSystem::CurrentDirectory() {
  // A root gets its backslash back, because Resolve reads a bare "C:" as relative to the current
  // directory.
  return current_.find('\\') == std::string::npos ? current_ + "\\" : current_;
}

// Gives the key itself, whether or not an entry exists there.
std::optional<std::string> MemoryFileSystem::HostPath(const std::string& path) { return Resolve(path); }

}  // namespace kestal::testing
