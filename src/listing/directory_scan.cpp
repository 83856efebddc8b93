#include "listing/directory_scan.h"

#include <algorithm>
#include <functional>

namespace kestal {

namespace {

// A DOS name needs 13 characters; a host name may have up to 255, and a name cut
// to the buffer would stand for a file that does not exist.
constexpr size_t kNameBufferLength = 256;

size_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }
// The top bits, for telling most names apart without reading them.
uint32_t HashBits(size_t hash) { return static_cast<uint32_t>(hash >> (sizeof(size_t) * 8 - 32)); }

}  // namespace

void DirectoryList::Assign(std::vector<std::string> sortedNames) {
  names_ = std::move(sortedNames);
  // The runs rely on the order; a caller's slip must not make names unfindable.
  if (!std::is_sorted(names_.begin(), names_.end())) std::sort(names_.begin(), names_.end());

  runs_.clear();
  nextRun_ = 0;
  for (size_t i = 0; i < names_.size();) {
    size_t end = i + 1;
    while (end < names_.size() && names_[end] == names_[i]) ++end;
    // An empty name is never looked for: the walk passes over empty slots.
    if (!names_[i].empty()) runs_.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(end)});
    i = end;
  }
  size_t places = 16;
  while (places < 2 * runs_.size()) places *= 2;
  places_.assign(places, Place{});
  const size_t mask = places - 1;
  for (size_t r = 0; r < runs_.size(); ++r) {
    const size_t hash = NameHash(RunName(r));
    size_t at = hash & mask;
    while (places_[at].run != 0) at = (at + 1) & mask;
    places_[at] = {static_cast<uint32_t>(r + 1), HashBits(hash)};
  }
}

bool DirectoryList::TakeFrom(size_t run) {
  nextRun_ = run + 1;
  Run& names = runs_[run];
  if (names.next == names.end) return false;  // every slot of the name is used
  ++names.next;
  return true;
}

bool DirectoryList::Take(std::string_view name) {
  if (name.empty() || runs_.empty()) return false;
  // Each run holds a name of its own, so the first run with the name decides.
  constexpr size_t kTriedAhead = 3;
  for (size_t run = nextRun_; run < runs_.size() && run < nextRun_ + kTriedAhead; ++run) {
    if (RunName(run) == name) return TakeFrom(run);
  }
  const size_t hash = NameHash(name);
  const uint32_t bits = HashBits(hash);
  const size_t mask = places_.size() - 1;
  for (size_t at = hash & mask; places_[at].run != 0; at = (at + 1) & mask) {
    if (places_[at].hashBits == bits && RunName(places_[at].run - 1) == name) return TakeFrom(places_[at].run - 1);
  }
  return false;
}

std::vector<std::string> DirectoryList::Remaining() const {
  std::vector<std::string> rest;
  for (const Run& run : runs_) {
    for (size_t i = run.next; i < run.end; ++i) rest.push_back(names_[i]);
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

bool ListAreaDirectory(ListingContext& ctx, const FileArea& area, DirectoryList& list) {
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
  ListResult listed = ctx.fs.ListFiles(ctx.fs.CurrentDirectory());
  if (!listed.ok) ctx.op.Warn(listed.error.empty() ? "Cannot list " + area.path : listed.error);
  list.Assign(std::move(listed.names));
  ReturnToBoardDirectory(ctx);
  return listed.ok;
}

}  // namespace kestal
