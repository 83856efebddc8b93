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
// first finds, passing over used ones. A look-up tries the names just after the
// last one found (a listing is mostly in the directory's order), then a hash
// table, so that it costs the same in a directory of a hundred thousand files
// as in one of ten.
class DirectoryList {
 public:
  void Assign(std::vector<std::string> sortedNames);
  size_t size() const { return names_.size(); }
  // Finds `name` among the slots not yet used and uses it up; false when none.
  bool Take(std::string_view name);
  // The names not used up (and not empty), in sorted order.
  std::vector<std::string> Remaining() const;

 private:
  // Equal names lie together; their slots are used from the first on.
  struct Run {
    uint32_t next;  // the first slot not yet used
    uint32_t end;   // one past the run's last slot
  };
  // A place of the hash table: the run (its index + 1, 0 for an empty place)
  // and the top bits of its name's hash, to pass over most other names unread.
  struct Place {
    uint32_t run = 0;
    uint32_t hashBits = 0;
  };

  std::string_view RunName(size_t run) const { return names_[runs_[run].end - 1]; }
  bool TakeFrom(size_t run);

  std::vector<std::string> names_;
  std::vector<Run> runs_;      // in the names' order; empty names have none
  std::vector<Place> places_;  // a power of two of them, at most half in use
  size_t nextRun_ = 0;         // the run after the one last found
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
bool ListAreaDirectory(ListingContext& ctx, const FileArea& area, DirectoryList& list);

// Returns to the board directory (or the start directory when there is none).
void ReturnToBoardDirectory(ListingContext& ctx);

}  // namespace kestal
