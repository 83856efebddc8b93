#include "listing/auto_describe.h"

#include <algorithm>

#include "host/dos_pattern.h"
#include "host/dos_text.h"
#include "listing/directory_scan.h"

namespace kestal {

namespace {

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

void AddMatch(AutoDescriptions& out, std::string name, const std::string& description) {
  out.byName[name].push_back(out.list.size());
  out.list.push_back({std::move(name), description});
}

// A pattern that reaches into another directory is left to the DOS directory
// search itself; the plain ones are matched against one listing of the area.
void SearchWithDos(ListingContext& ctx, const FileArea& area, const DescriptionRule& rule,
                   const std::string& description, AutoDescriptions& out) {
  std::vector<std::string> names;
  GETFILES(ctx.dos, names, area.path + "\\" + rule.pattern);
  for (std::string& name : names) {
    if (!name.empty()) AddMatch(out, std::move(name), description);
  }
}

}  // namespace

std::vector<DescriptionRule> LoadDescriptionRules(FileSystem& fs, const std::optional<std::string>& path) {
  std::vector<DescriptionRule> rules;
  if (!path) return rules;
  ReadResult file = fs.ReadFile(*path);
  if (!file.ok) return rules;
  DosTextReader reader(file.data);
  std::string line;
  while (reader.ReadLine(line)) {
    if (line == "---") break;
    size_t blank = line.find(' ');
    DescriptionRule rule;
    if (blank == std::string::npos) {
      rule.pattern = line;
    } else {
      rule.pattern = TrimBlanks(std::string_view(line).substr(0, blank));
      rule.description = TrimBlanks(std::string_view(line).substr(blank + 1));
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

AutoDescriptions BuildAutoDescriptions(ListingContext& ctx, const FileArea& area,
                                       const std::vector<DescriptionRule>& rules, const ListResult& listing) {
  // One listing of the directory serves every rule: matching each name against
  // the rules in order gives what one directory search per rule would find, in
  // the same order, without reading the directory once for every rule.
  AutoDescriptions out;
  for (const DescriptionRule& rule : rules) {
    ctx.op.CheckForAbort();
    if (rule.pattern.empty()) continue;
    const std::string description = TrimBlanks(rule.description);
    if (rule.pattern.find_first_of("\\/") != std::string::npos) {
      SearchWithDos(ctx, area, rule, description, out);
      continue;
    }
    if (!listing.ok) continue;
    for (std::string_view name : listing.names) {
      // Kept exactly as stored, as the area's name list keeps them.
      if (MatchesDosPattern(name, rule.pattern)) AddMatch(out, std::string(name), description);
    }
  }
  return out;
}

std::vector<const AutoDescription*> MatchAutoDescriptions(const AutoDescriptions& autos, std::string_view name) {
  // The list is walked in order, and after a match the walk goes on with the
  // new entry's text in place of the name. Through the index that is: the first
  // match after the last one taken, for whatever the name has become.
  std::vector<const AutoDescription*> matches;
  std::string key = TrimBlanks(name);
  size_t after = 0;  // list positions below this are already passed
  for (;;) {
    auto found = autos.byName.find(key);
    if (found == autos.byName.end()) break;
    const std::vector<size_t>& positions = found->second;
    auto next = std::lower_bound(positions.begin(), positions.end(), after);
    if (next == positions.end()) break;
    const AutoDescription& match = autos.list[*next];
    matches.push_back(&match);
    key = TrimBlanks(FormatNewEntry(match.name, match.description));
    after = *next + 1;
  }
  return matches;
}

void PatternDescriptions::StartArea(ListingContext& ctx, const FileArea& area, const AreaDirectory& directory) {
  // Without rules the directory is not listed for them.
  autos_ = rules_.empty() ? AutoDescriptions{} : BuildAutoDescriptions(ctx, area, rules_, directory());
}

std::vector<FoundDescription> PatternDescriptions::Describe(ListingContext& ctx, const FileArea& /*area*/,
                                                            const std::string& name) {
  ctx.op.CheckForAbort();
  std::vector<FoundDescription> found;
  for (const AutoDescription* match : MatchAutoDescriptions(autos_, name)) {
    found.push_back({{match->description}, "KESTAL.FDS"});
  }
  return found;
}

}  // namespace kestal
