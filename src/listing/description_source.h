#pragma once

// Where an unlisted file's description comes from. The check asks one
// DescriptionSource for every file it offers; which sources a run has is
// chosen once, by the driver, from the command line: the pattern table of /A
// (auto_describe.h), the FILE_ID.DIZ that an archive carries
// (convert/archive_description.h), or both, the archive's own text first
// (DescriptionChain). A source answers what it would give a file and changes
// nothing in the listing: the check appends the entries, so a run that only
// reports what it would do can ask the same question.
//
// A further source (a database of descriptions, a sidecar file beside the
// upload) is one more implementation, added to the chain by the driver.

#include <functional>
#include <string>
#include <vector>

#include "host/file_system.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"

namespace kestal {

// One description for a file: its first line goes on the entry line after the
// name field, each further line becomes a continuation line of the entry.
struct FoundDescription {
  std::vector<std::string> lines;  // at least one; the first may be empty (a rule without text)
  std::string origin;              // where it came from, as the screens name it ("KESTAL.FDS")
};

// The area's directory listed when first asked, once for the whole check of
// the area (the check's own scan uses the same listing).
using AreaDirectory = std::function<const ListResult&()>;

class DescriptionSource {
 public:
  virtual ~DescriptionSource() = default;

  // Called at the start of every area, before its listing is read.
  virtual void StartArea(ListingContext& /*ctx*/, const FileArea& /*area*/, const AreaDirectory& /*directory*/) {}

  // What the source gives the file `name` of the area in hand, in the order
  // its entries go into the listing: none when it has nothing, usually one
  // (the pattern table may give a file a second entry, see auto_describe.h).
  // A source may tell the operator why a file it should know gives nothing.
  virtual std::vector<FoundDescription> Describe(ListingContext& ctx, const FileArea& area,
                                                 const std::string& name) = 0;
};

// The sources in order; a file takes what the first one that has anything
// gives it.
class DescriptionChain : public DescriptionSource {
 public:
  void Add(DescriptionSource& source) { sources_.push_back(&source); }

  void StartArea(ListingContext& ctx, const FileArea& area, const AreaDirectory& directory) override;
  std::vector<FoundDescription> Describe(ListingContext& ctx, const FileArea& area,
                                         const std::string& name) override;

 private:
  std::vector<DescriptionSource*> sources_;
};

}  // namespace kestal
