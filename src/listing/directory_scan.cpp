#include "listing/directory_scan.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestal {

namespace {

// A DOS name needs 13 characters; a host name may have up to 255, and a name cut
// to the buffer would stand for a file that does not exist.
constexpr size_t kNameBufferLength = 256;

bool HoldsNul(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '\0'; });
}

// A quick hash of a file name, eight bytes at a time, every bit of it mixed
// into every bit of the result (the places are chosen by the low bits).
uint64_t NameHash(std::string_view name) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
  for (size_t at = 0; at < name.size(); at += 8) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, name.data() + at, std::min<size_t>(8, name.size() - at));
    hash = (hash ^ chunk) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 32;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return hash ^ (hash >> 33);
}

}  // namespace

void DirectoryList::Assign(std::vector<std::string> sortedNames) {
  names_ = std::move(sortedNames);
  used_.assign(names_.size() / 64 + 1, 0);
  several_.assign(names_.size() / 64 + 1, 0);
  nextSlot_ = 0;
  inOrder_ = true;
  std::vector<uint32_t> runs;  // the last slot of each run
  for (size_t i = 0; i < names_.size();) {
    size_t end = i + 1;
    int order = 0;
    while (end < names_.size() && (order = names_[end].compare(names_[i])) == 0) ++end;
    if (order < 0) {
      // Out of order: a caller's slip must not make names unfindable.
      std::sort(names_.begin(), names_.end());
      Assign(std::move(names_));
      return;
    }
    // An empty name is never looked for: the walk passes over empty slots.
    if (!names_[i].empty()) {
      runs.push_back(static_cast<uint32_t>(end - 1));
      if (end - i > 1) SetBit(several_, end - 1);
    }
    i = end;
  }
  size_t places = 16;
  while (places < 2 * runs.size()) places *= 2;
  places_.assign(places, Place{});
  const size_t mask = places - 1;
  // The places are made in the list's order and then put in the table in the
  // table's order, a stretch of it at a time: either order alone would read or
  // write all over memory.
  struct Made {
    uint32_t at;
    Place place;
  };
  std::vector<Made> made;
  made.reserve(runs.size());
  for (uint32_t last : runs) {
    const std::string& name = names_[last];
    Made& m = made.emplace_back();
    m.at = static_cast<uint32_t>(NameHash(name) & mask);
    m.place.slot = last + 1;
    if (name.size() > kKeptBytes || HoldsNul(name)) m.place.slot |= kCompareWithList;
    std::memcpy(m.place.start, name.data(), std::min(name.size(), kKeptBytes));
  }
  constexpr size_t kStretches = 4096;
  const int shift = std::countr_zero(places) > 12 ? std::countr_zero(places) - 12 : 0;
  std::vector<uint32_t> start(kStretches + 1, 0);
  for (const Made& m : made) ++start[(m.at >> shift) + 1];
  for (size_t i = 1; i <= kStretches; ++i) start[i] += start[i - 1];
  std::vector<Made> ordered(made.size());
  for (const Made& m : made) ordered[start[m.at >> shift]++] = m;
  for (const Made& m : ordered) {
    size_t at = m.at;
    while (places_[at].slot != 0) at = (at + 1) & mask;
    places_[at] = m.place;
  }
}

bool DirectoryList::TakeRun(size_t lastSlot) {
  nextSlot_ = lastSlot + 1;
  if (Bit(used_, lastSlot)) return false;  // every slot of the name is used
  size_t slot = lastSlot;
  if (Bit(several_, lastSlot)) {
    // The first unused one of the run (a directory never holds a name twice;
    // a list made otherwise may).
    while (slot > 0 && names_[slot - 1] == names_[lastSlot] && !Bit(used_, slot - 1)) --slot;
  }
  SetBit(used_, slot);
  return true;
}

void DirectoryList::Prefetch(std::string_view name) const {
  if (places_.empty()) return;
  __builtin_prefetch(&places_[NameHash(name) & (places_.size() - 1)]);
}

bool DirectoryList::Take(std::string_view name) {
  if (name.empty() || names_.empty()) return false;
  // Each run holds a name of its own, so the run with the name decides. While
  // the look-ups come in the list's order the runs just after the one last
  // found are tried first (they lie in memory the last look-up has just read);
  // once a name is found elsewhere, only after one is found there again.
  constexpr size_t kTriedAhead = 3;
  const size_t from = nextSlot_;
  for (size_t slot = from; inOrder_ && slot < names_.size() && slot < from + kTriedAhead; ++slot) {
    if (names_[slot] != name) continue;
    size_t last = slot;
    while (last + 1 < names_.size() && names_[last + 1] == name) ++last;
    return TakeRun(last);
  }
  // A name kept whole in the places is compared there, as its kept bytes
  // padded with NULs; any other is compared with the list.
  const bool kept = name.size() <= kKeptBytes && !HoldsNul(name);
  char padded[kKeptBytes] = {};
  std::memcpy(padded, name.data(), std::min(name.size(), kKeptBytes));
  const size_t mask = places_.size() - 1;
  for (size_t at = NameHash(name) & mask; places_[at].slot != 0; at = (at + 1) & mask) {
    const Place& place = places_[at];
    const size_t last = (place.slot & ~kCompareWithList) - 1;
    if ((place.slot & kCompareWithList) != 0) {
      if (kept || std::memcmp(place.start, padded, kKeptBytes) != 0 || names_[last] != name) continue;
    } else if (!kept || std::memcmp(place.start, padded, kKeptBytes) != 0) {
      continue;
    }
    inOrder_ = last >= from && last < from + kTriedAhead;
    return TakeRun(last);
  }
  return false;
}

std::vector<std::string> DirectoryList::Remaining() const {
  std::vector<std::string> rest;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!names_[i].empty() && !Bit(used_, i)) rest.push_back(names_[i]);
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
