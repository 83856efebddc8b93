#pragma once

// Automatic descriptions (/A): rules "pattern description" from KESTAL.FDS,
// matched against each area's directory.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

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

// The matches of every rule among the area's files. `listing`, when given, is
// the area's directory as just listed; else it is listed here (when any rule
// needs it).
void BuildAutoDescriptions(ListingContext& ctx, const FileArea& area,
                           const std::vector<DescriptionRule>& rules, AutoDescriptions& out,
                           const ListResult* listing = nullptr);

// Looks `name` up; on a match appends the new entry(s) to the table, sets
// `modified`, and replaces `name` with the new entry's whole text. True on a match.
bool FindAutoDescription(ListingContext& ctx, const AutoDescriptions& autos, ListingTable& table,
                         std::string& name);

}  // namespace kestal
