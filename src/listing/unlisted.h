#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "listing/auto_describe.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

// The names that the entries of a table stand for (name fields, or whole texts
// of removed entries), kept up to date as unlisted files are added.
class ListedNames {
 public:
  explicit ListedNames(const ListingTable& table);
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
void OfferUnlistedFile(ListingContext& ctx, const FileArea& area, ListingTable& table,
                       ListedNames& listed, const AutoDescriptions* autos, std::string name);

// Names never offered as unlisted (compared ignoring ASCII case): FILES.BBS,
// FILES.BAK, KSTS.TMP, names ending in ".BAK", and the ignored names.
bool IsNeverListed(std::string_view name, const std::vector<std::string>& ignoredFiles);

}  // namespace kestal
