#pragma once

// Repacks the listed archives of one area into the standard type through the
// outside programs that the conversion table names, and renames their entries.
//
// Each run unpacks in a work directory of its own (KSTTMP\<name> in the board
// directory), which no other run touches while it is held. An archive's
// members are outside input: they must be plain files and folders inside the
// work directory, and before the original may go the new archive must hold
// what the original held. Where the archive can be read in-process, what it
// holds is checked before anything is run and compared with what came out;
// the new archive is compared with what came out in every case it can be read.
//
// The old archives are not deleted during the conversions: AreaConversions
// holds the new ones until the area's listing naming them has been written
// (Finish). An area left any other way (the run stops, the caller is gone) has
// its new archives removed again, so that it is as it was. A run killed
// outright leaves records in its work directory, from which the next run puts
// the area right (RemoveLeftoverConversions).

#include <memory>
#include <string>
#include <vector>

#include "convert/conversion_table.h"
#include "host/file_system.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

struct ConvertedArchive {
  std::string areaPath;  // as the area table gives it
  std::string oldName;   // the archive that was repacked, as listed
  std::string newName;   // the new archive of the standard type
  std::string oldHost;   // host paths of the two, absolute
  std::string newHost;
  // Another entry of the listing still names the old archive, so it stays.
  bool oldStillListed = false;
};

using ConvertedArchives = std::vector<ConvertedArchive>;

// The conversions of one area, from its first new archive until the old ones
// are deleted. Destroyed before Finish has done its work, it removes the new
// archives (or, once the listing is written, the old ones that remain) and its
// work directory; it never writes to the screen on that way.
class AreaConversions {
 public:
  explicit AreaConversions(ListingContext& ctx) : ctx_(ctx) {}
  ~AreaConversions();
  AreaConversions(const AreaConversions&) = delete;
  AreaConversions& operator=(const AreaConversions&) = delete;

  // Archives converted so far; both files of each exist.
  const ConvertedArchives& Archives() const { return archives_; }

  // After the area's write-back: when the listing was written, the old
  // archives go; when it was not, the listing on disk still names the old
  // archives, so the new ones are removed and the area is as it was before the
  // conversion. Then the work directory goes.
  void Finish(bool listingWritten);

  // For the conversion run: this run's work directory, made on first use
  // (nullptr, reported, when it cannot be made).
  WorkDirectory* Work();
  // A new archive about to be made: recorded first, for a run that finds the
  // work directory left behind.
  void WillMake(const ConvertedArchive& archive);
  void Made(ConvertedArchive archive) { archives_.push_back(std::move(archive)); }
  ConvertedArchives& MutableArchives() { return archives_; }

 private:
  void RemoveWork();

  ListingContext& ctx_;
  ConvertedArchives archives_;
  std::unique_ptr<WorkDirectory> work_;
  bool finished_ = false;
  bool listingWritten_ = false;
  size_t handled_ = 0;  // archives that Finish has dealt with
};

// Converts the area's listed archives and renames their entries in `listing`;
// each archive converted joins `conversions`.
void ConvertArea(ListingContext& ctx, const ConversionTable& table, const FileArea& area, ListingTable& listing,
                 AreaConversions& conversions);

// Clears away what killed runs left in the board directory's KSTTMP: a new
// archive that no listing names beside its original that the listing still
// names is removed, an original whose new archive the listing names is
// removed, and the work directory goes; one line each. Work directories that
// another run still holds are left alone.
void RemoveLeftoverConversions(ListingContext& ctx);

}  // namespace kestal
