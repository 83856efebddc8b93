#pragma once

// The names of an area directory's ordinary files, sorted, and the small units
// they are built from.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_services.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"

namespace kestal {

// The sorted file names of one area directory. During the check a name that an
// entry has matched is used up (the slot emptied); a name is found once, and
// only while its slot is not yet used: what a walk of the sorted slots from the
// first finds, passing over used ones. The check looks up every entry of a
// listing: FindAll sorts their names and walks them beside the list, which in a
// directory of a hundred thousand files costs far less than a look-up each
// (every one of those waits on the memory when the listing is in random order).
class DirectoryList {
 public:
  void Assign(NameList sortedNames);
  // Where each of `count` names (the i-th is name(i)) lies in the list, for
  // TakeFound: 0 for a name the list does not hold. Taking nothing, it may come
  // before any take.
  std::vector<uint32_t> FindAll(size_t count, const std::function<std::string_view(size_t)>& name) const;
  // Uses up the first slot not yet used of a name by what FindAll gave for
  // it; false when there is none.
  bool TakeFound(uint32_t found);
  // Whether a name FindAll found has a slot not yet used, and the name.
  bool StillThere(uint32_t found) const { return found != 0 && !Bit(used_, found - 1); }
  std::string_view NameFound(uint32_t found) const { return names_[found - 1]; }
  // The names not used up (and not empty), in sorted order.
  std::vector<std::string> Remaining() const;

 private:
  // The last slot of the run of equal names that `slot` is in.
  size_t LastOfRun(size_t slot) const;
  bool TakeRun(size_t lastSlot);
  static bool Bit(const std::vector<uint64_t>& bits, size_t i) { return (bits[i / 64] >> (i % 64)) & 1; }
  static void SetBit(std::vector<uint64_t>& bits, size_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }

  NameList names_;
  // Equal names lie together, in a run known by its last slot; its slots are
  // used from the first on. One bit a slot, so that the marks of a large list
  // stay in the cache.
  std::vector<uint64_t> used_;
  std::vector<uint64_t> sameAsNext_;  // the slot's name is the next slot's too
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
