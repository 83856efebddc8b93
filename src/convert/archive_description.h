#pragma once

// Descriptions that uploads carry with them (--diz): the FILE_ID.DIZ, else
// the DESC.SDI, at the top of an archive, its name matched in any case; a
// copy in a folder of the archive is not the archive's own.
//
// An archive that the archive reader knows (ZIP, 7-Zip, LZH, RAR, tar ...) is
// read in-process and nothing is written anywhere. An archive of a type it
// does not know (ARJ, ARC) is unpacked by the extract command of its type in
// the conversion table, in a work directory of this reading's own under
// KSTTMP, under the same checks of its members as a conversion; only the
// description file is taken from it, and the work directory goes again. The
// archive itself is never changed.
//
// A description file over 64 KB, one that is a link or a device, and an
// archive that fails to read give no description: one line says why, and the
// file goes on as without --diz (the next source, or the question).

#include <string>
#include <vector>

#include "convert/conversion_table.h"
#include "listing/description_source.h"

namespace kestal {

// The largest description file taken.
inline constexpr uint64_t kDescriptionFileLimit = 64 * 1024;

class ArchiveDescriptions : public DescriptionSource {
 public:
  // `table`: the extract commands for the types read by an archive program
  // (an empty table: only those read in-process give descriptions).
  explicit ArchiveDescriptions(const ConversionTable& table) : table_(table) {}

  std::vector<FoundDescription> Describe(ListingContext& ctx, const FileArea& area,
                                         const std::string& name) override;

 private:
  const ConversionTable& table_;
};

}  // namespace kestal
