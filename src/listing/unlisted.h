#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "listing/description_source.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

// The names that the entries of a table stand for (name fields, or whole texts
// of removed entries), kept up to date as unlisted files are added.
class ListedNames {
 public:
  // Knows only which of `candidates` the table lists (and the names added
  // later): on a large listing with few unlisted files this is much cheaper
  // than holding every entry's name.
  // Entries for which `skip` is true are not looked at: their caller knows
  // already and adds what they list.
  ListedNames(const ListingTable& table, const std::vector<std::string>& candidates,
              const std::function<bool(size_t)>& skip = nullptr);
  bool Contains(std::string_view name) const;
  void Add(std::string_view name);

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> names_;
};

// Offers one unlisted file: described, skipped or deleted. Q ends the run.
// `source`, when given, is asked for the file's description: with /A it is
// taken without a question; otherwise it is shown with the question, and
// Enter takes it (a typed description replaces it).
void OfferUnlistedFile(ListingContext& ctx, const FileArea& area, ListingTable& table,
                       ListedNames& listed, DescriptionSource* source, std::string name);

// The listing lines that `found` gives the file `name`: an entry line for each
// description, each followed by its continuation lines.
std::vector<std::string> DescribedEntryLines(std::string_view name, const std::vector<FoundDescription>& found);

// Whether the file `path` (a DOS path) is one of the context's unfinished
// archives.
bool IsUnfinishedArchive(ListingContext& ctx, const std::string& path);

// Names never offered as unlisted (compared ignoring ASCII case): FILES.BBS,
// FILES.BAK, KSTS.TMP, names ending in ".BAK", and the ignored names.
bool IsNeverListed(std::string_view name, const std::vector<std::string>& ignoredFiles);

}  // namespace kestal
