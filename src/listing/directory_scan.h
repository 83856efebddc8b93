#pragma once

// The names of an area directory's ordinary files, sorted, and the small units
// they are built from.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "platform/dos_services.h"

namespace kestal {

// The sorted file names of one area directory. During the check a name that an
// entry has matched is used up (the slot emptied); a name is found once, and
// only while its slot is not yet used: what a walk of the sorted slots from the
// first finds, passing over used ones. While the look-ups follow the list's
// order (a listing mostly does) the names just after the last one found are
// tried first; otherwise a hash table finds them, so that a look-up costs the
// same in a directory of a hundred thousand files as in one of ten.
class DirectoryList {
 public:
  void Assign(std::vector<std::string> sortedNames);
  size_t size() const { return names_.size(); }
  // Finds `name` among the slots not yet used and uses it up; false when none.
  bool Take(std::string_view name);
  // Asks the memory for what a look-up of `name` reads first, for a caller that
  // knows the names it will look up a few steps ahead: in a large directory a
  // look-up in random order otherwise waits on the memory.
  void Prefetch(std::string_view name) const;
  // The names not used up (and not empty), in sorted order.
  std::vector<std::string> Remaining() const;

 private:
  // A place of the hash table: the last slot of the name's run (+ 1; 0 for an
  // empty place) and the name's first bytes, so that a name of up to that many
  // bytes is found without reading the list itself (in a large directory each
  // read from the list waits on the memory). A longer name, or one holding a
  // NUL, is marked to be compared with the list.
  static constexpr size_t kKeptBytes = 12;
  static constexpr uint32_t kCompareWithList = 0x80000000u;
  struct Place {
    uint32_t slot = 0;
    char start[kKeptBytes] = {};
  };

  bool TakeRun(size_t lastSlot);
  static bool Bit(const std::vector<uint64_t>& bits, size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
  static void SetBit(std::vector<uint64_t>& bits, size_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }

  std::vector<std::string> names_;
  // Equal names lie together, in a run known by its last slot; its slots are
  // used from the first on. One bit a slot, so that the marks of a large list
  // stay in the cache.
  std::vector<uint64_t> used_;
  std::vector<uint64_t> several_;  // at a run's last slot: the run has more than one
  std::vector<Place> places_;      // a power of two of them, at most half in use
  size_t nextSlot_ = 0;            // the slot after the run last found
  bool inOrder_ = true;            // that run lay just after the one before it
};

// The directory search into a table of names: fills `table` with the names
// matching `pattern` (a path whose last component may hold wildcards), in search
// order, each trimmed with TRIMSTRG. Returns the count: 0 when nothing matches.
// Every name is kept.
int GETFILES(DosServices& dos, std::vector<std::string>& table, const std::string& pattern);
// Removes characters with codes 0 to 32 from both ends.
void TRIMSTRG(std::string& text);

// Changes to the area's directory, lists its ordinary files into `list`, sorted,
// and returns to the board directory. False (reported, naming the path and, for
// an unmapped drive, the variable to set) when the directory cannot be entered.
// With `listed`, a listing of the area's directory just taken is used in place
// of a new one.
bool ListAreaDirectory(ListingContext& ctx, const FileArea& area, DirectoryList& list,
                       ListResult* listed = nullptr);

// Returns to the board directory (or the start directory when there is none).
void ReturnToBoardDirectory(ListingContext& ctx);

}  // namespace kestal
