#pragma once

// Automatic descriptions (/A): rules "pattern description" from KESTAL.FDS,
// matched against each area's directory.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "listing/description_source.h"
#include "listing/file_area.h"
#include "listing/listing_context.h"
#include "listing/listing_table.h"

namespace kestal {

struct DescriptionRule {
  std::string pattern;
  std::string description;
};

struct AutoDescription {
  std::string name;
  std::string description;
};

// The area's matches in rule order, with an index by name for the look-up.
struct AutoDescriptions {
  std::vector<AutoDescription> list;
  std::unordered_map<std::string, std::vector<size_t>> byName;
};

// Reads every rule of the table file at `path`, up to "---" (nullopt: no file,
// no rules).
std::vector<DescriptionRule> LoadDescriptionRules(FileSystem& fs, const std::optional<std::string>& path);

// The matches of every rule among the area's files; `listing` is the area's
// directory as just listed.
AutoDescriptions BuildAutoDescriptions(ListingContext& ctx, const FileArea& area,
                                       const std::vector<DescriptionRule>& rules, const ListResult& listing);

// The descriptions that `name` takes from the list, in order: the first
// match; and, while the description taken is empty (the new line, trimmed,
// is the bare name again), the next match for the same name.
std::vector<const AutoDescription*> MatchAutoDescriptions(const AutoDescriptions& autos, std::string_view name);

// The pattern table as a description source: the area's matches are built
// when the area starts, from the check's own listing of the directory.
class PatternDescriptions : public DescriptionSource {
 public:
  explicit PatternDescriptions(const std::vector<DescriptionRule>& rules) : rules_(rules) {}

  void StartArea(ListingContext& ctx, const FileArea& area, const AreaDirectory& directory) override;
  std::vector<FoundDescription> Describe(ListingContext& ctx, const FileArea& area,
                                         const std::string& name) override;

 private:
  const std::vector<DescriptionRule>& rules_;
  AutoDescriptions autos_;
};

}  // namespace kestal
