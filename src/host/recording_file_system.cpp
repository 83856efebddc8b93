/*
 * Lays a run's changes over the file system beneath without making them there: nodes_ maps a
 * normalized absolute path to what the run would leave at it, and a path with no node is answered
 * by inner_. A changing method turns its path into a key with KeyOf, looks for a node with FindIt,
 * checks that the change could happen, then sets the node through Touch and reports a line through
 * Record. The line of a commit waits in pending_, so that a Rename right after it can tell both
 * steps in one line; otherwise Settle sends it when the next file operation starts. Locks, changes
 * of directory on the disk and the taking of leftover work directories still reach inner_.
 * NetChanges sets the final nodes against what the disk held.
 */
#include "host/recording_file_system.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "host/ascii.h"
#include "host/dos_path.h"

namespace kestal {

namespace {

// A path that names no drive has drive 0, which can't be printed, so the message shows '?' for it.
std::string Unmapped(std::string_view verb, const std::string& path) {
  const char drive = ParseDosPath(path).drive;
  return UnmappedDriveMessage(verb, path, drive != 0 ? drive : '?');
}

// Keys are the host paths of the file system beneath, made absolute: "/..."
// on the host, "C:\..." where paths beneath keep their drive (an in-memory
// file system).
char SeparatorOf(std::string_view key) { return key.size() >= 2 && key[1] == ':' ? '\\' : '/'; }

// KeyOf puts the current directory in front of a path that this refuses; an empty one is refused
// too.
bool IsAbsoluteKey(std::string_view key) { return (!key.empty() && key[0] == '/') || (key.size() >= 2 && key[1] == ':'); }

// "." and ".." taken away, separators made one kind.
std::string Normalize(const std::string& key) {
  // The first characters decide the separator for the whole result: "C:\a\.\b/..\c" gives
  // "C:\a\c", and "/a//b/" gives "/a/b".
  const char separator = SeparatorOf(key);
  std::string out;
  size_t start = 0;
  if (separator == '\\') {
    // The drive is set aside before the split, so that no ".." can take it away.
    out = key.substr(0, 2);
    start = 2;
  }
  std::vector<std::string_view> parts;
  std::string_view rest = std::string_view(key).substr(start);
  while (!rest.empty()) {
    const size_t end = rest.find_first_of("/\\");
    const std::string_view part = rest.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the last part would be read for ever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Empty parts come from leading, doubled or trailing separators.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." at the root has nothing to take away and is dropped, so "/../a" is "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  for (std::string_view part : parts) out.append(1, separator).append(part);
  // A host path whose parts all cancel out is the root. A drive never gets here: "C:\" becomes
  // "C:", to which ChildPrefix gives its separator back.
  if (out.empty()) out = "/";
  return out;
}

// Gives parent and last component: "/a/b" gives "/a" and "b", "/a" gives "/" and "a", "C:\x" gives
// "C:" and "x". The root keeps its separator because an empty parent means that the key had none.
std::pair<std::string, std::string> SplitKey(const std::string& key) {
  const size_t at = key.find_last_of("/\\");
  if (at == std::string::npos) return {"", key};
  std::string parent = key.substr(0, at);
  if (parent.empty()) parent = "/";
  return {parent, key.substr(at + 1)};
}

// The start that the keys of everything inside a directory share. The closing separator keeps
// "/ab" from counting as inside "/a"; the root already ends in one, and a second would match no
// key.
std::string ChildPrefix(const std::string& key) {
  const char separator = SeparatorOf(key);
  return !key.empty() && key.back() == separator ? key : key + separator;
}

// The last component of a path as the run named it.
std::string LeafOf(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string LinesText(std::string_view data) {
  if (data.empty()) return "empty";
  size_t lines = static_cast<size_t>(std::count(data.begin(), data.end(), '\n'));
  // A last line without a newline still counts: "a\nb" holds one newline and is 2 lines, while
  // "a\n" is 1 line.
  if (data.back() != '\n') ++lines;
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

// FileExists and ReadFileUpTo hand such a path to the file system beneath without a look at the
// nodes.
bool HasWildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

}  // namespace

// A file being written: its bytes are kept until Commit hands them over.
class RecordingFileSystem::Writer : public FileWriter {
 public:
  // Holds the key that CreateFileLike settled on, and a reference to the file system, which must
  // outlive it. A writer destroyed without a Commit leaves no node and no line.
  Writer(RecordingFileSystem& fs, std::string key, std::string shown)
      : fs_(fs), key_(std::move(key)), shown_(std::move(shown)) {}
  void Write(std::string_view bytes) override {
    // Commit has moved the bytes out by then, so later ones are dropped.
    if (!done_) data_.append(bytes);
  }
  IoResult Commit() override {
    // A second Commit answers Ok but records nothing; without the check it would replace the file
    // with an emptied buffer.
    if (!done_) fs_.Committed(key_, shown_, std::move(data_));
    done_ = true;
    return IoResult::Ok();
  }

 private:
  RecordingFileSystem& fs_;
  std::string key_;
  std::string shown_;
  std::string data_;
  bool done_ = false;
};

// A work directory that exists only here; its records are kept in memory.
class RecordingFileSystem::MadeWorkDirectory : public WorkDirectory {
 public:
  // The parent's key is kept because Remove may have to take the parent away too.
  MadeWorkDirectory(RecordingFileSystem& fs, std::string key, std::string shown, std::string parentKey)
      : fs_(fs), key_(std::move(key)), shown_(std::move(shown)), parentKey_(std::move(parentKey)) {}
  const std::string& HostPath() const override { return key_; }
  const std::string& ShownName() const override { return shown_; }
  std::vector<std::string> Records() override { return records_; }
  // Records go to memory alone and make no change line.
  IoResult Record(const std::string& line) override {
    records_.push_back(line);
    return IoResult::Ok();
  }
  IoResult Remove() override {
    fs_.RemoveMadeWork(key_, parentKey_);
    return IoResult::Ok();
  }

 private:
  RecordingFileSystem& fs_;
  std::string key_;
  std::string shown_;
  std::string parentKey_;
  std::vector<std::string> records_;
};

// A work directory that a stopped run left, held on the disk; what would be
// done to it is recorded.
class RecordingFileSystem::LeftWorkDirectory : public WorkDirectory {
 public:
  // Owns the directory taken beneath for as long as it lives, but only asks it for its names and
  // records: Record and Remove are not passed on to it.
  LeftWorkDirectory(RecordingFileSystem& fs, std::unique_ptr<WorkDirectory> held) : fs_(fs), held_(std::move(held)) {}
  const std::string& HostPath() const override { return held_->HostPath(); }
  const std::string& ShownName() const override { return held_->ShownName(); }
  std::vector<std::string> Records() override {
    // The disk is read once, on first need. Reading again would overwrite the lines that Record
    // has added since.
    if (!read_) records_ = held_->Records();
    read_ = true;
    return records_;
  }
  IoResult Record(const std::string& line) override {
    // Loads the disk's records before adding to them; otherwise the first later call of Records
    // would replace the new line with what the disk holds.
    Records();
    records_.push_back(line);
    return IoResult::Ok();
  }
  IoResult Remove() override {
    fs_.RemoveLeftWork(held_->HostPath(), held_->ShownName());
    return IoResult::Ok();
  }

 private:
  RecordingFileSystem& fs_;
  std::unique_ptr<WorkDirectory> held_;
  std::vector<std::string> records_;
  bool read_ = false;
};

RecordingFileSystem::RecordingFileSystem(FileSystem& inner) : inner_(inner) {}

// Does not settle: whoever wants the line of a last commit asks ChangeLines or NetChanges before
// this.
RecordingFileSystem::~RecordingFileSystem() = default;

void RecordingFileSystem::ShowChangesTo(ShowLine show) {
  // A waiting line belongs to the time before the switch, so it goes to the old receiver.
  Settle();
  show_ = std::move(show);
}

// Settles first so that the last commit is among the lines. The reference is to the live list,
// which grows with later changes.
const std::vector<std::string>& RecordingFileSystem::ChangeLines() {
  Settle();
  return lines_;
}

void RecordingFileSystem::Record(std::string line) {
  lines_.push_back(line);
  // The line is stored even when nobody listens; calling an empty std::function would throw.
  if (show_) show_(line);
}

void RecordingFileSystem::Settle() {
  if (!pending_) return;
  // The line is taken out and pending_ cleared before Record runs, because the receiver may call
  // back into this object and a nested Settle would send the same line twice.
  std::string line = std::move(pending_->line);
  pending_.reset();
  Record(std::move(line));
}

// Gives the spelling under which a path is kept in nodes_, so that different ways to name one file
// meet at one key. The recorded current directory is tried first, then a name already recorded
// under its parent, then the mapping beneath. Nothing comes back when inner_ has no host path for
// it, which callers report as an unmapped drive.
std::optional<std::string> RecordingFileSystem::KeyOf(const std::string& path) {
  // A relative path inside a directory made here: the file system beneath
  // knows nothing of it.
  const DosPath parsed = ParseDosPath(path);
  if (current_ && parsed.drive == 0 && !parsed.rooted) return Normalize(ChildPrefix(*current_) + path);
  // A name made here under its parent, as written: the file system beneath
  // would look for it in every letter case, which in a directory of many
  // thousand files is a pass over all of them.
  const size_t separator = path.find_last_of("/\\");
  // With no nodes there is no recorded name to match, so the climb through the parents is spared.
  // A path that ends in a separator has no last component to try and goes beneath.
  if (!nodes_.empty() && separator != std::string::npos && separator + 1 < path.size()) {
    // Each call drops one component, so the recursion ends. For a path such as "\X" the separator
    // itself is kept as the parent, since an empty string would no longer mean the root.
    std::optional<std::string> parent = KeyOf(separator == 0 ? path.substr(0, 1) : path.substr(0, separator));
    if (parent) {
      std::string candidate = Normalize(ChildPrefix(*parent) + path.substr(separator + 1));
      // Only an exact spelling is taken here; a node in another letter case is left for FindIt to
      // match.
      if (nodes_.count(candidate)) return candidate;
    }
  }
  std::optional<std::string> host = inner_.HostPath(path);
  if (!host) return std::nullopt;
  std::string key = std::move(*host);
  // The host path may come back relative. Left so, it would be a second key for a file that also
  // has an absolute one.
  if (!IsAbsoluteKey(key)) key = ChildPrefix(CurrentDirectory()) + key;
  return Normalize(key);
}

// An exact key wins over one that differs in case. The node found may be spelled differently from
// the key asked for, so callers go on with it->first; touching their own spelling would make a
// second node for the same file.
std::map<std::string, RecordingFileSystem::Node>::iterator RecordingFileSystem::FindIt(const std::string& key) {
  auto it = nodes_.find(key);
  if (it != nodes_.end()) return it;
  // A name made here is found in any letter case, as the host finds its own.
  const auto [parent, leaf] = SplitKey(key);
  const std::string prefix = ChildPrefix(parent);
  // The map is in byte order, so the keys that share a prefix stand together: lower_bound finds
  // the first, and the first key without the prefix ends the search.
  for (it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    // Deeper descendants lie in the same range and are passed over: for "readme" in "/w",
    // "/w/sub/readme" is skipped and "/w/README" matches.
    if (rest.find_first_of("/\\") == std::string_view::npos && EqualsIgnoringCase(rest, leaf)) return it;
  }
  return nodes_.end();
}

// Null means that the recording says nothing of the path, not that the path doesn't exist: a
// deleted file has a node, in state kGone, and callers must look at the state. The pointer stays
// good until that node is erased, as a std::map doesn't move its elements.
RecordingFileSystem::Node* RecordingFileSystem::Find(const std::string& path) {
  if (nodes_.empty()) return nullptr;
  std::optional<std::string> key = KeyOf(path);
  if (!key) return nullptr;
  if (auto it = FindIt(*key); it != nodes_.end()) return &it->second;
  // Where a link on the disk leads: a linked listing is written at its target.
  std::optional<DirectoryEntry> there = DiskEntry(*key);
  if (!there || there->kind != EntryKind::kSymlink) return nullptr;
  PathResult target = inner_.LinkTarget(path);
  // An answer equal to the question leaves nothing to follow. The target is then looked up with
  // FindIt and not Find, so just one step is taken and links that point at each other can't cause
  // a loop.
  if (!target.ok || target.path == path) return nullptr;
  std::optional<std::string> targetKey = KeyOf(target.path);
  if (!targetKey || *targetKey == *key) return nullptr;
  auto it = FindIt(*targetKey);
  return it == nodes_.end() ? nullptr : &it->second;
}

// Gets or makes the node of an exact key; the caller must then set its state. What the disk holds
// is noted in before only when the node is made, so a file deleted and then written again still
// counts as one the disk had, and NetChanges says "would replace" and not "would create".
RecordingFileSystem::Node& RecordingFileSystem::Touch(const std::string& key) {
  auto [it, made] = nodes_.try_emplace(key);
  if (made) {
    if (std::optional<DirectoryEntry> there = DiskEntry(key)) it->second.before = there->kind;
  }
  return it->second;
}

// Remembers a missing entry in absent_ and doesn't ask for it again, while an entry that was found
// is asked for each time. DiskFileHolds goes past this memory on purpose of a fresh look.
std::optional<DirectoryEntry> RecordingFileSystem::DiskEntry(const std::string& key) {
  if (absent_.count(key)) return std::nullopt;
  std::optional<DirectoryEntry> there = inner_.EntryAt(key);
  if (!there) absent_.insert(key);
  return there;
}

// Gives direct children only, by name without the directory. Gone ones are included, because the
// listings need them to hide the disk's entries.
std::vector<std::pair<std::string, RecordingFileSystem::Node*>> RecordingFileSystem::ChildrenOf(const std::string& key) {
  std::vector<std::pair<std::string, Node*>> children;
  const std::string prefix = ChildPrefix(key);
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    std::string rest = it->first.substr(prefix.size());
    if (!rest.empty() && rest.find_first_of("/\\") == std::string::npos) children.emplace_back(std::move(rest), &it->second);
  }
  return children;
}

std::optional<std::string> RecordingFileSystem::CurrentContent(const std::string& path, Node* node) {
  // A node decides alone: for a gone file or a directory the answer is nothing, though the disk
  // may still hold bytes there.
  if (node) return node->state == Node::State::kFile ? std::optional<std::string>(node->data) : std::nullopt;
  ReadResult read = inner_.ReadFile(path);
  if (!read.ok) return std::nullopt;
  return std::move(read.data);
}

// Must be asked before the node is changed, since it compares the new bytes with what stands there
// now. kNothing makes the line say "Would write", the other two "Would replace".
RecordingFileSystem::Replaced RecordingFileSystem::WhatIsReplaced(const std::string& path, Node* node,
                                                                 std::string_view data) {
  // A listing is compared only when its size says it may be the same: the
  // bytes of a large one are read again only then.
  if (node) {
    if (node->state != Node::State::kFile) return Replaced::kNothing;
    return node->data == data ? Replaced::kSameBytes : Replaced::kOther;
  }
  std::optional<std::string> key = KeyOf(path);
  std::optional<DirectoryEntry> there = key ? DiskEntry(*key) : std::nullopt;
  if (!there || there->kind == EntryKind::kDirectory) return Replaced::kNothing;
  // Only a regular file's size is trusted to settle the matter; for another kind, such as a link,
  // the content is read.
  if (there->kind == EntryKind::kRegular && there->size != data.size()) return Replaced::kOther;
  std::optional<std::string> now = CurrentContent(path, nullptr);
  // Something that can't be read is still replaced, but nothing is claimed about its bytes.
  return now && *now == data ? Replaced::kSameBytes : Replaced::kOther;
}

// Asks the disk itself, whatever the nodes say. The size is compared first to spare a read, and a
// read that fails counts as different.
bool RecordingFileSystem::DiskFileHolds(const std::string& key, std::string_view data) {
  const std::optional<DirectoryEntry> there = inner_.EntryAt(key);
  if (!there || there->kind != EntryKind::kRegular || there->size != data.size()) return false;
  const ReadResult now = inner_.ReadFile(key);
  return now.ok && now.data == data;
}

// Answers why a file or directory could not be put at the key, or nothing when it could. The entry
// itself is looked at first, then its parent, and the nodes come before the disk at both steps: a
// directory deleted in the recording no longer stands in the way, though the disk still has it.
std::optional<std::string> RecordingFileSystem::WhyNoNewEntry(const std::string& verb, const std::string& path,
                                                              const std::string& key) {
  auto self = FindIt(key);
  std::optional<DirectoryEntry> there = self == nodes_.end() ? DiskEntry(key) : std::nullopt;
  if (self != nodes_.end() ? self->second.state == Node::State::kDirectory
                           : there && there->kind == EntryKind::kDirectory) {
    return FailureMessage(verb, path, EISDIR);
  }
  const std::string parent = SplitKey(key).first;
  auto up = FindIt(parent);
  if (up != nodes_.end()) {
    // A parent made in this run has no attribute on the disk to ask about, so the read-only check
    // below is not reached.
    if (up->second.state == Node::State::kDirectory) return std::nullopt;
    return FailureMessage(verb, path, up->second.state == Node::State::kGone ? ENOENT : ENOTDIR);
  }
  // A parent that exists as something else gives ENOTDIR, a missing one ENOENT, just as the nodes
  // answer above.
  if (!inner_.DirectoryExists(parent)) return FailureMessage(verb, path, inner_.PathExists(parent) ? ENOTDIR : ENOENT);
  if (inner_.IsReadOnly(parent)) return FailureMessage(verb, path, EACCES);
  return std::nullopt;
}

void RecordingFileSystem::Committed(const std::string& key, const std::string& shown, std::string data) {
  Settle();
  auto it = nodes_.find(key);
  // Has to come before Touch and the move of the data; afterwards the node would be compared with
  // itself. The key serves as the path here.
  const Replaced replaced = WhatIsReplaced(key, it == nodes_.end() ? nullptr : &it->second, data);
  std::string line = (replaced != Replaced::kNothing ? "Would replace " : "Would write ") + shown + " (" +
                     LinesText(data) + (replaced == Replaced::kSameBytes ? ", the same bytes as now" : "") + ")";
  Node& made = Touch(key);
  made.state = Node::State::kFile;
  made.data = std::move(data);
  // Held back and not recorded at once: if the next step renames this key, Rename drops this line
  // and writes one for both.
  pending_ = Pending{key, std::move(line)};
}

bool RecordingFileSystem::FileExists(const std::string& path) {
  Settle();
  if (path.empty() || HasWildcard(path)) return inner_.FileExists(path);
  // A node for a deleted file or a directory answers false here, without asking the disk.
  if (Node* node = Find(path)) return node->state == Node::State::kFile;
  return inner_.FileExists(path);
}

bool RecordingFileSystem::DirectoryExists(const std::string& path) {
  Settle();
  if (Node* node = path.empty() ? nullptr : Find(path)) return node->state == Node::State::kDirectory;
  return inner_.DirectoryExists(path);
}

bool RecordingFileSystem::PathExists(const std::string& path) {
  Settle();
  // A node in state kGone hides what the disk still has; a file or directory node exists even if
  // the disk has nothing.
  if (Node* node = path.empty() ? nullptr : Find(path)) return node->state != Node::State::kGone;
  return inner_.PathExists(path);
}

IoResult RecordingFileSystem::CheckDirectory(const std::string& path) {
  Settle();
  if (Node* node = Find(path)) {
    if (node->state == Node::State::kDirectory) return IoResult::Ok();
    return IoResult::Fail(FailureMessage("open directory", path, node->state == Node::State::kGone ? ENOENT : ENOTDIR));
  }
  return inner_.CheckDirectory(path);
}

ReadResult RecordingFileSystem::ReadFile(const std::string& path) {
  // With the largest limit there is, no recorded file can be too large.
  return ReadFileUpTo(path, UINT64_MAX);
}

ReadResult RecordingFileSystem::ReadFileUpTo(const std::string& path, uint64_t limit) {
  Settle();
  Node* node = HasWildcard(path) ? nullptr : Find(path);
  if (!node) return inner_.ReadFileUpTo(path, limit);
  ReadResult result;
  if (node->state != Node::State::kFile) {
    result.error = FailureMessage("open", path, node->state == Node::State::kGone ? ENOENT : EISDIR);
    return result;
  }
  // A file of exactly the limit passes: with a limit of 10, 10 bytes are read and 11 are refused.
  if (node->data.size() > limit) return TooLarge(path, node->data.size());
  result.ok = true;
  result.data = node->data;
  return result;
}

ViewResult RecordingFileSystem::ViewFile(const std::string& path) {
  Settle();
  // The view beneath would show the disk's bytes, not the recorded ones, so a path with a node
  // goes to the base class's reading on this object.
  if (!Find(path)) return inner_.ViewFile(path);
  return FileSystem::ReadFileWatched(path);
}

ViewResult RecordingFileSystem::ReadFileWatched(const std::string& path) {
  Settle();
  if (!Find(path)) return inner_.ReadFileWatched(path);
  // The class name is needed: a plain call would come back to this same method without end.
  return FileSystem::ReadFileWatched(path);
}

std::unique_ptr<FileWriter> RecordingFileSystem::CreateFile(const std::string& path, std::string* error) {
  return CreateFileLike(path, path, error);
}

// Nothing is recorded yet; the node appears when the writer commits. The second path takes no
// part, as a node keeps only bytes and state.
std::unique_ptr<FileWriter> RecordingFileSystem::CreateFileLike(const std::string& path, const std::string&,
                                                                std::string* error) {
  Settle();
  auto fail = [&](std::string message) -> std::unique_ptr<FileWriter> {
    if (error) *error = std::move(message);
    return nullptr;
  };
  std::optional<std::string> key = KeyOf(path);
  if (!key) return fail(Unmapped("create", path));
  auto it = FindIt(*key);
  // A file already recorded keeps its spelling, so "out.txt" after "OUT.TXT" writes to the same
  // node.
  const std::string used = it != nodes_.end() ? it->first : *key;
  if (std::optional<std::string> why = WhyNoNewEntry("create", path, used)) return fail(*why);
  return std::make_unique<Writer>(*this, used, path);
}

// Moves the bytes to the target's node and leaves a gone node at the source. Only files can be
// renamed: a directory as source gets ENOENT.
IoResult RecordingFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string named = from + " to " + to;
  std::optional<std::string> fromKey = KeyOf(from);
  std::optional<std::string> toKey = KeyOf(to);
  // Looked up before any Settle, because whether the waiting line may be folded in depends on the
  // source being the file just committed.
  auto source = fromKey ? FindIt(*fromKey) : nodes_.end();
  // A file written a moment ago and now put in place: one line for both.
  const bool written = pending_ && source != nodes_.end() && pending_->key == source->first;
  if (written) {
    pending_.reset();
  } else {
    Settle();
  }
  if (!fromKey || !toKey) return IoResult::Fail(Unmapped("rename", named));
  const std::string sourceKey = source != nodes_.end() ? source->first : *fromKey;
  const bool sourceHere = source != nodes_.end();
  if (sourceHere ? source->second.state != Node::State::kFile : !inner_.FileExists(from)) {
    return IoResult::Fail(FailureMessage("rename", named, ENOENT));
  }
  auto target = FindIt(*toKey);
  const std::string targetKey = target != nodes_.end() ? target->first : *toKey;
  // Both names lead to one file. Going on would store the bytes and then mark that same node gone.
  if (targetKey == sourceKey) return IoResult::Ok();
  if (std::optional<std::string> why = WhyNoNewEntry("rename", named, targetKey)) return IoResult::Fail(*why);
  // What was written here moves; a file of the disk is read.
  std::string data;
  // The bytes leave the source node only here, after the checks that can refuse the rename of a
  // recorded file.
  if (sourceHere) {
    data = std::move(source->second.data);
  } else if (std::optional<std::string> read = CurrentContent(from, nullptr)) {
    data = std::move(*read);
  } else {
    return IoResult::Fail(FailureMessage("rename", named, ENOENT));
  }
  // Asked while the target is still untouched, for the same reason as in Committed.
  const Replaced replaced = WhatIsReplaced(to, target != nodes_.end() ? &target->second : nullptr, data);

  std::string line;
  if (written) {
    // For two lines written to B.TMP and renamed to B.TXT this gives "Would write B.TXT (2 lines,
    // through B.TMP)".
    line = (replaced != Replaced::kNothing ? "Would replace " : "Would write ") + to + " (" + LinesText(data) +
           ", through " + LeafOf(from) + (replaced == Replaced::kSameBytes ? "; the same bytes as now" : "") + ")";
  } else {
    line = "Would rename " + from + " to " + to;
  }
  Node& moved = Touch(targetKey);
  moved.state = Node::State::kFile;
  moved.data = std::move(data);
  // The source is marked gone and not erased, for without a node a file of that name on the disk
  // would show through again. If the disk never had it, NetChanges leaves it out.
  Node& left = Touch(sourceKey);
  left.state = Node::State::kGone;
  left.data.clear();
  Record(std::move(line));
  return IoResult::Ok();
}

IoResult RecordingFileSystem::AppendToFile(const std::string& path, std::string_view bytes) {
  Settle();
  std::optional<std::string> key = KeyOf(path);
  if (!key) return IoResult::Fail(Unmapped("write", path));
  auto it = FindIt(*key);
  // The whole content is copied before Touch: a new node holds no bytes, and from then on it would
  // hide the disk's file.
  std::optional<std::string> data = CurrentContent(path, it != nodes_.end() ? &it->second : nullptr);
  // Appending doesn't create a file; a missing one is an error.
  if (!data) return IoResult::Fail(FailureMessage("write", path, ENOENT));
  Node& node = Touch(it != nodes_.end() ? it->first : *key);
  node.state = Node::State::kFile;
  node.data = std::move(*data);
  node.data.append(bytes);
  Record("Would add " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte" : " bytes") +
         " at the end of " + path);
  return IoResult::Ok();
}

IoResult RecordingFileSystem::DeleteFile(const std::string& path) {
  Settle();
  std::optional<std::string> key = KeyOf(path);
  if (!key) return IoResult::Fail(Unmapped("delete", path));
  auto it = FindIt(*key);
  // The node is asked before the disk, so a second deletion of the same file fails with ENOENT
  // although the disk still holds it.
  if (it != nodes_.end()) {
    if (it->second.state != Node::State::kFile) {
      return IoResult::Fail(FailureMessage("delete", path, it->second.state == Node::State::kGone ? ENOENT : EISDIR));
    }
  } else if (std::optional<DirectoryEntry> there = inner_.EntryAt(path); !there || there->kind == EntryKind::kDirectory) {
    return IoResult::Fail(FailureMessage("delete", path, there ? EISDIR : ENOENT));
  }
  // Touch notes what the disk held, from which NetChanges tells a real deletion from a file that
  // came and went within the run.
  Node& node = Touch(it != nodes_.end() ? it->first : *key);
  node.state = Node::State::kGone;
  node.data.clear();
  Record("Would delete " + path);
  return IoResult::Ok();
}

IoResult RecordingFileSystem::RemoveDirectory(const std::string& path) {
  Settle();
  std::optional<std::string> key = KeyOf(path);
  if (!key) return IoResult::Fail(Unmapped("remove directory", path));
  if (!DirectoryExists(path)) {
    return IoResult::Fail(FailureMessage("remove directory", path, PathExists(path) ? ENOTDIR : ENOENT));
  }
  // The listing has the recorded changes in it: a directory whose files on the disk were all
  // deleted in this run counts as empty. One that can't be listed is not removed.
  EntryList inside = ListEntries(path);
  if (!inside.ok || !inside.entries.empty()) return IoResult::Fail(FailureMessage("remove directory", path, ENOTEMPTY));
  auto it = FindIt(*key);
  Touch(it != nodes_.end() ? it->first : *key).state = Node::State::kGone;
  Record("Would remove the directory " + path);
  return IoResult::Ok();
}

// A directory that only the recording holds is entered in memory; one the disk
// holds is entered there (`onDisk`).
IoResult RecordingFileSystem::GoTo(const std::string& path, IoResult (FileSystem::*onDisk)(const std::string&)) {
  Settle();
  if (Node* node = Find(path)) {
    if (node->state != Node::State::kDirectory) {
      const int error = node->state == Node::State::kGone ? ENOENT : ENOTDIR;
      return IoResult::Fail(FailureMessage("change to directory", path, error));
    }
    // Without a before the disk has no such directory to enter, so only current_ changes and the
    // file system beneath stays where it is.
    if (!node->before) {
      current_ = KeyOf(path);
      return IoResult::Ok();
    }
  }
  // Once current_ is empty, KeyOf and CurrentDirectory take the current directory from inner_
  // again.
  current_.reset();
  return (inner_.*onDisk)(path);
}

// This and EnterDirectory differ only in the method of inner_ that GoTo calls when it goes to the
// disk.
IoResult RecordingFileSystem::ChangeDirectory(const std::string& path) { return GoTo(path, &FileSystem::ChangeDirectory); }

IoResult RecordingFileSystem::EnterDirectory(const std::string& path) { return GoTo(path, &FileSystem::EnterDirectory); }

IoResult RecordingFileSystem::EmptyDirectory(const std::string& path) {
  Settle();
  std::optional<std::string> key = KeyOf(path);
  if (!key) return IoResult::Fail(Unmapped("empty directory", path));
  auto it = FindIt(*key);
  if (it != nodes_.end() && it->second.state != Node::State::kDirectory) {
    const int error = it->second.state == Node::State::kGone ? ENOENT : ENOTDIR;
    return IoResult::Fail(FailureMessage("empty directory", path, error));
  }
  if (it == nodes_.end() && !inner_.DirectoryExists(*key)) {
    return IoResult::Fail(FailureMessage("empty directory", path, ENOENT));
  }
  EntryList inside = ListEntries(*key);
  // Nothing to remove means success without a change line.
  if (inside.entries.empty()) return IoResult::Ok();
  for (const DirectoryEntry& entry : inside.entries) {
    // The names come from the listing, spelled as the node or the disk has them, so the exact key
    // can be touched without FindIt.
    Touch(ChildPrefix(*key) + entry.name).state = Node::State::kGone;
  }
  Record("Would empty the directory " + path);
  return IoResult::Ok();
}

LockResult RecordingFileSystem::LockDirectories(const std::vector<std::string>& directories,
                                                const std::function<void()>& waiting) {
  // The lock below is really taken and may wait, so the waiting line is sent first.
  Settle();
  return inner_.LockDirectories(directories, waiting);
}

// An empty work file name leaves just the hidden work files to be removed.
void RecordingFileSystem::RemoveWorkFiles(const std::string& directory) { RemoveLeftovers(directory, ""); }

void RecordingFileSystem::RemoveLeftovers(const std::string& directory, const std::string& workFileName) {
  Settle();
  // One pass over the directory, as the host makes: the hidden work files, and
  // the work file as a lookup finds it (its exact name, else the first that
  // matches it ignoring case).
  std::vector<std::string> found;
  std::optional<std::string> work;
  for (const DirectoryEntry& entry : ListEntries(directory).entries) {
    if (entry.kind == EntryKind::kRegular && IsHiddenWorkFileName(entry.name)) found.push_back(entry.name);
    if (workFileName.empty() || entry.kind == EntryKind::kDirectory ||
        !EqualsIgnoringCase(entry.name, workFileName)) {
      continue;
    }
    // For "Out.tmp" among "OUT.TMP", "Out.tmp" and "out.tmp", the first is taken, then gives way
    // to the exact name, which nothing displaces. With no exact name the smallest in byte order
    // stays.
    if (!work || (*work != workFileName && (entry.name == workFileName || entry.name < *work))) work = entry.name;
  }
  // Entries that are neither regular nor a directory, such as links, came through the loop; they
  // count only if they lead to a file.
  if (work && FileExists(directory + "\\" + *work)) found.push_back(*work);
  for (const std::string& name : found) {
    const std::string path = directory + "\\" + name;
    std::optional<std::string> key = KeyOf(path);
    if (!key) continue;
    Touch(*key).state = Node::State::kGone;
    Record("Would remove the leftover work file " + path);
  }
}

PathResult RecordingFileSystem::LinkTarget(const std::string& path) {
  Settle();
  if (!nodes_.empty()) {
    std::optional<std::string> key = KeyOf(path);
    // A node has no link kind, so a recorded path is its own target.
    if (key && FindIt(*key) != nodes_.end()) return {true, path, ""};
  }
  return inner_.LinkTarget(path);
}

bool RecordingFileSystem::IsReadOnly(const std::string& path) {
  Settle();
  // What this run made it may write again.
  if (Node* node = Find(path)) return node->state == Node::State::kFile && node->before && inner_.IsReadOnly(path);
  return inner_.IsReadOnly(path);
}

// The common start of ListFiles and ListEntries. An empty key tells them to return the disk's
// listing as it is, a set error stops them, and fromDisk says whether there is a listing beneath
// to start from.
RecordingFileSystem::ListingStart RecordingFileSystem::StartListing(const std::string& directory) {
  Settle();
  ListingStart start;
  start.key = nodes_.empty() ? std::nullopt : KeyOf(directory);
  auto self = start.key ? FindIt(*start.key) : nodes_.end();
  if (self == nodes_.end()) return start;
  if (self->second.state != Node::State::kDirectory) {
    const int error = self->second.state == Node::State::kGone ? ENOENT : ENOTDIR;
    start.error = FailureMessage("read directory", directory, error);
  }
  // A directory made in this run is unknown beneath, where a listing would fail; its entries come
  // from the nodes alone.
  start.fromDisk = self->second.before.has_value();
  return start;
}

namespace {

// A listing of the disk with what the recording changed laid over it: each
// child the recording holds (`children`) stands in place of the disk's entry of
// its name, as `fromChild` makes it (nothing for a child that is gone or that
// this kind of listing leaves out); the result in byte order of the names.
template <typename Entry, typename Child, typename FromChild, typename NameOf>
void LayOver(const std::vector<std::pair<std::string, Child*>>& children, std::vector<Entry>& entries,
             FromChild fromChild, NameOf nameOf) {
  std::set<std::string, std::less<>> changed;
  std::vector<Entry> merged;
  for (const auto& [name, node] : children) {
    // Noted even when fromChild gives nothing, for a gone child must still hide the disk's entry.
    // With a and b on the disk, b gone and c written, the result is a and c.
    changed.insert(name);
    if (std::optional<Entry> entry = fromChild(name, *node)) merged.push_back(std::move(*entry));
  }
  for (Entry& entry : entries) {
    if (changed.find(nameOf(entry)) == changed.end()) merged.push_back(std::move(entry));
  }
  // Recorded entries were put in front of the disk's, so the order has to be made anew.
  std::sort(merged.begin(), merged.end(), [&](const Entry& a, const Entry& b) { return nameOf(a) < nameOf(b); });
  entries = std::move(merged);
}

}  // namespace

ListResult RecordingFileSystem::ListFiles(const std::string& directory) {
  const ListingStart start = StartListing(directory);
  if (!start.error.empty()) return {false, {}, start.error};
  ListResult listed;
  if (start.fromDisk) {
    listed = inner_.ListFiles(directory);
  } else {
    listed.ok = true;
  }
  if (!listed.ok || !start.key) return listed;
  const std::vector<std::pair<std::string, Node*>> children = ChildrenOf(*start.key);
  if (children.empty()) return listed;
  std::vector<std::string> names;
  // Copied into strings of their own, because LayOver moves the names about and listed.names is
  // replaced afterwards.
  for (std::string_view name : listed.names) names.emplace_back(name);
  LayOver(
      children, names,
      [](const std::string& name, const Node& node) -> std::optional<std::string> {
        // Directories and names that begin with a dot are left out here, while ListEntries gives
        // both. ChildrenOf yields no empty name, so name[0] exists.
        if (node.state == Node::State::kFile && name[0] != '.') return name;
        return std::nullopt;
      },
      [](const std::string& name) -> const std::string& { return name; });
  listed.names = NameList(names);
  return listed;
}

EntryList RecordingFileSystem::ListEntries(const std::string& directory) {
  const ListingStart start = StartListing(directory);
  if (!start.error.empty()) return {false, {}, start.error};
  EntryList listed;
  if (start.fromDisk) {
    listed = inner_.ListEntries(directory);
  } else {
    listed.ok = true;
  }
  if (!listed.ok || !start.key) return listed;
  const std::vector<std::pair<std::string, Node*>> children = ChildrenOf(*start.key);
  if (children.empty()) return listed;
  LayOver(
      children, listed.entries,
      [](const std::string& name, const Node& node) -> std::optional<DirectoryEntry> {
        // The size is that of the recorded bytes, not of the file on the disk.
        if (node.state == Node::State::kFile) return DirectoryEntry{name, EntryKind::kRegular, node.data.size()};
        if (node.state == Node::State::kDirectory) return DirectoryEntry{name, EntryKind::kDirectory, 0};
        return std::nullopt;
      },
      [](const DirectoryEntry& entry) -> const std::string& { return entry.name; });
  return listed;
}

std::optional<DirectoryEntry> RecordingFileSystem::EntryAt(const std::string& path) {
  Settle();
  if (!nodes_.empty() && !path.empty()) {
    std::optional<std::string> key = KeyOf(path);
    auto it = key ? FindIt(*key) : nodes_.end();
    if (it != nodes_.end()) {
      const Node& node = it->second;
      // The name is the node's own spelling, which may differ in case from the path asked for.
      const std::string name = SplitKey(it->first).second;
      if (node.state == Node::State::kFile) return DirectoryEntry{name, EntryKind::kRegular, node.data.size()};
      if (node.state == Node::State::kDirectory) return DirectoryEntry{name, EntryKind::kDirectory, 0};
      // Falling through to inner_ would bring a deleted file back.
      return std::nullopt;
    }
  }
  return inner_.EntryAt(path);
}

// Makes the parent too if it is missing, but only that one level, since WhyNoNewEntry wants the
// directory above it to exist. Both get nodes, so files can then be written inside as if they were
// on the disk.
WorkDirectoryResult RecordingFileSystem::MakeWorkDirectory(const std::string& parent) {
  Settle();
  const char* verb = "make a work directory in";
  std::optional<std::string> parentKey = KeyOf(parent);
  if (!parentKey) return {nullptr, Unmapped(verb, parent)};
  if (!DirectoryExists(*parentKey)) {
    if (PathExists(*parentKey)) return {nullptr, "Cannot " + std::string(verb) + " " + parent + ": it is not a directory"};
    if (std::optional<std::string> why = WhyNoNewEntry(verb, parent, *parentKey)) return {nullptr, *why};
    Touch(*parentKey).state = Node::State::kDirectory;
    Record("Would make the directory " + *parentKey);
  } else if (Find(*parentKey) == nullptr && inner_.IsReadOnly(*parentKey)) {
    return {nullptr, FailureMessage(verb, parent, EACCES)};
  }
  std::string id;
  std::string key;
  // The number goes on rising over all calls, and names already in use are skipped: DRYRUN01,
  // DRYRUN02, and DRYRUN10 after DRYRUN09.
  do {
    const int n = ++workDirectories_;
    id = "DRYRUN" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    key = ChildPrefix(*parentKey) + id;
  } while (PathExists(key));
  Touch(key).state = Node::State::kDirectory;
  Record("Would make the work directory " + key);
  // The shown name has the parent's last component only: for "/tmp/WORK" it is "WORK\DRYRUN01".
  const std::string shown = SplitKey(*parentKey).second + "\\" + id;
  return {std::make_unique<MadeWorkDirectory>(*this, key, shown, *parentKey), ""};
}

void RecordingFileSystem::RemoveMadeWork(const std::string& key, const std::string& parentKey) {
  Settle();
  // A current directory at or below the one removed would point at nothing; dropping it returns to
  // the current directory beneath. The prefix ends in a separator, so DRYRUN100 is not taken for a
  // part of DRYRUN10.
  if (current_ && (*current_ == key || current_->compare(0, ChildPrefix(key).size(), ChildPrefix(key)) == 0)) {
    current_.reset();
  }
  const std::string prefix = ChildPrefix(key);
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
    // Erased and not marked gone, because the name was chosen as one that didn't exist and there
    // is nothing on the disk to hide. The loop goes on from the iterator that erase returns, as
    // the old one is no longer valid.
    it = nodes_.erase(it);
  }
  nodes_.erase(key);
  Record("Would remove the work directory " + key);
  // As the host does: the parent goes with its last work directory.
  EntryList left = ListEntries(parentKey);
  if (!left.ok || !left.entries.empty()) return;
  auto parent = FindIt(parentKey);
  // A parent that this run made vanishes without trace; one that the disk holds needs a gone node
  // to hide it.
  if (parent != nodes_.end() && !parent->second.before) {
    nodes_.erase(parent);
  } else {
    Touch(parentKey).state = Node::State::kGone;
  }
  Record("Would remove the directory " + parentKey);
}

void RecordingFileSystem::RemoveLeftWork(const std::string& hostPath, const std::string& shown) {
  Settle();
  std::optional<std::string> key = KeyOf(hostPath);
  // Unlike a directory made here, this one is on the disk, so a gone node has to cover it.
  if (key) Touch(*key).state = Node::State::kGone;
  Record("Would remove the work directory " + shown + " that a stopped run left (" + hostPath + ")");
}

LeftoverWork RecordingFileSystem::TakeLeftoverWorkDirectories(const std::string& parent) {
  Settle();
  LeftoverWork found = inner_.TakeLeftoverWorkDirectories(parent);
  for (std::unique_ptr<WorkDirectory>& directory : found.taken) {
    // Taken for real beneath, then wrapped, so that a later Remove or Record by the caller ends in
    // the recording and leaves the disk's directory as it is.
    directory = std::make_unique<LeftWorkDirectory>(*this, std::move(directory));
  }
  return found;
}

// Does not settle, and must not: Rename reaches it through KeyOf before it has decided about the
// waiting line.
std::string RecordingFileSystem::CurrentDirectory() { return current_ ? *current_ : inner_.CurrentDirectory(); }

std::optional<std::string> RecordingFileSystem::HostPath(const std::string& path) { return inner_.HostPath(path); }

// Tells the end result and not the steps: each node is set against what the disk held when it was
// first touched, so a file written and deleted again in the run gives no line. The order is that
// of the keys, not of time.
std::vector<std::string> RecordingFileSystem::NetChanges() {
  Settle();
  std::vector<std::string> lines;
  for (const auto& [key, node] : nodes_) {
    switch (node.state) {
      case Node::State::kFile:
        if (!node.before) {
          lines.push_back("would create " + key);
        } else if (*node.before == EntryKind::kRegular && DiskFileHolds(key, node.data)) {
          lines.push_back("would write " + key + " anew, with the bytes it holds now");
        } else {
          lines.push_back("would replace " + key);
        }
        break;
      case Node::State::kDirectory:
        // A directory removed and made again ends as it began, so nothing is said.
        if (!node.before) lines.push_back("would make the directory " + key);
        break;
      case Node::State::kGone:
        if (node.before) {
          lines.push_back((*node.before == EntryKind::kDirectory ? "would remove the directory " : "would delete ") + key);
        }
        break;
    }
  }
  return lines;
}

}  // namespace kestal
