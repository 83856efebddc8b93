#include "listing/directory_scan.h"

#include <algorithm>
#include <cstring>

#include "host/prefix_sort.h"

namespace kestal {

namespace {

// A DOS name needs 13 characters; a host name may have up to 255, and a name cut
// to the buffer would stand for a file that does not exist.
constexpr size_t kNameBufferLength = 256;

}  // namespace

void DirectoryList::Assign(NameList sortedNames) {
  names_ = std::move(sortedNames);
  used_.assign(names_.size() / 64 + 1, 0);
  sameAsNext_.assign(names_.size() / 64 + 1, 0);
  for (size_t i = 1; i < names_.size(); ++i) {
    const int order = names_[i].compare(names_[i - 1]);
    if (order < 0) {
      // Out of order: a caller's slip must not make names unfindable.
      names_.Sort();
      Assign(std::move(names_));
      return;
    }
    if (order == 0) SetBit(sameAsNext_, i - 1);
  }
}

size_t DirectoryList::LastOfRun(size_t slot) const {
  while (Bit(sameAsNext_, slot)) ++slot;
  return slot;
}

bool DirectoryList::TakeRun(size_t lastSlot) {
  if (Bit(used_, lastSlot)) return false;  // every slot of the name is used
  // The first unused one of the run (a directory never holds a name twice; a
  // list made otherwise may).
  size_t slot = lastSlot;
  while (slot > 0 && Bit(sameAsNext_, slot - 1) && !Bit(used_, slot - 1)) --slot;
  SetBit(used_, slot);
  return true;
}

std::vector<uint32_t> DirectoryList::FindAll(size_t count, const std::function<std::string_view(size_t)>& name) const {
  std::vector<uint32_t> found(count, 0);
  if (names_.empty()) return found;
  // The names lie all over the listing: each is read once here, and after
  // that only when its first sixteen bytes leave a comparison open.
  struct Key {
    uint64_t prefix;
    uint64_t second;
    uint32_t length;
    uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string_view n = name(i);
    if (n.empty()) continue;
    const NameWords w = WordsOf(n);
    keys.push_back({w.prefix, w.second, w.length, static_cast<uint32_t>(i)});
  }
  auto words = [](const Key& k) { return NameWords{k.prefix, k.second, k.length}; };
  auto keyOf = [](const Key& k) { return k.prefix; };
  PrefixSort(keys.data(), keys.data() + keys.size(), keyOf, [&](const Key& x, const Key& y) {
    return CompareNames(words(x), words(y), [&] { return name(x.index); }, [&] { return name(y.index); }) < 0;
  });

  // Both in byte order: one walk down each.
  size_t slot = 0;
  NameWords here = WordsOf(names_[0]);
  for (const Key& key : keys) {
    auto wanted = [&] { return name(key.index); };
    auto slotName = [&] { return names_[slot]; };
    int order = 0;
    for (;;) {
      if (slot == names_.size()) return found;
      // An empty slot is passed over; it sorts before every name looked for.
      order = names_[slot].empty() ? -1 : CompareNames(here, words(key), slotName, wanted);
      if (order >= 0) break;
      ++slot;
      if (slot < names_.size()) here = WordsOf(names_[slot]);
    }
    if (order == 0) found[key.index] = static_cast<uint32_t>(LastOfRun(slot) + 1);
  }
  return found;
}

bool DirectoryList::TakeFound(uint32_t found) { return found != 0 && TakeRun(found - 1); }

std::vector<std::string> DirectoryList::Remaining() const {
  std::vector<std::string> rest;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!names_[i].empty() && !Bit(used_, i)) rest.emplace_back(names_[i]);
  }
  return rest;
}

int GETFILES(DosServices& dos, std::vector<std::string>& table, const std::string& pattern) {
  table.clear();
  std::string buffer(kNameBufferLength, ' ');
  if (dos.FindFirstEntry(pattern, 0, buffer) != 0) return 0;
  do {
    std::string name = buffer;
    TRIMSTRG(name);
    table.push_back(std::move(name));
  } while (dos.FindNextEntry(buffer) == 0);
  return static_cast<int>(table.size());
}

void TRIMSTRG(std::string& text) {
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t end = text.size();
  while (end > 0 && isTrimmed(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && isTrimmed(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

void ReturnToBoardDirectory(ListingContext& ctx) {
  // The board directory holds a drive, a colon and a path; anything shorter
  // names no directory to return to.
  if (ctx.boardDirectory.size() >= 3 && ctx.fs.ChangeDirectory(ctx.boardDirectory)) return;
  ctx.fs.ChangeDirectory(ctx.startDirectory);
}

bool ListAreaDirectory(ListingContext& ctx, const FileArea& area, DirectoryList& list, ListResult* given) {
  list.Assign({});
  IoResult entered = ctx.fs.ChangeDirectory(area.path);
  if (!entered) {
    std::string message = entered.error;
    if (message.find(area.path) == std::string::npos) {
      message = "Cannot enter " + area.path + (message.empty() ? "" : ": " + message);
    }
    ctx.op.Warn(message);
    ReturnToBoardDirectory(ctx);
    return false;
  }
  // The host delivers the ordinary files in byte order, so no sort is needed.
  // Names are kept exactly as stored: a host name with blanks or control
  // characters at its ends must stay recognisable as one that no listing line
  // can carry, and trimming could make it stand for another file of the
  // directory.
  ListResult listed = given ? std::move(*given) : ctx.fs.ListFiles(ctx.fs.CurrentDirectory());
  if (!listed.ok) ctx.op.Warn(listed.error.empty() ? "Cannot list " + area.path : listed.error);
  list.Assign(std::move(listed.names));
  ReturnToBoardDirectory(ctx);
  return listed.ok;
}

}  // namespace kestal
