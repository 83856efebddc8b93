/*
 * Gathers what a run did, or what a dry run would do, to each file area and turns it into the
 * lines of the closing summary. The recording methods note events in a record kept under the
 * area's address, made when first needed, so an area must stay at the same address until Lines
 * looks it up. Lines walks the area table, lets AreaItems phrase each record and adds up the
 * totals as it goes. The dry-run flag picks the wording throughout, and also decides whether
 * single items are kept and listed beneath their area.
 */
#include "listing/run_summary.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kestal {

namespace {

// Only exactly 1 takes the singular, so zero reads "0 files".
std::string Count(int n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// A kind of change as a summary says it: a real run what it did ("3 files
// described"), a dry run what it would do ("describe 3 files").
struct ChangeWords {
  // The dry run's three words: the verb goes before the number, the noun after it.
  const char* verb;
  const char* one;
  const char* many;
  // Noun and participle together, because a real run puts the number first.
  const char* doneOne;
  const char* doneMany;
};

constexpr ChangeWords kEntriesRemoved{"remove", "entry", "entries", "entry removed", "entries removed"};
constexpr ChangeWords kFilesDescribed{"describe", "file", "files", "file described", "files described"};
constexpr ChangeWords kFilesDeleted{"delete", "file", "files", "file deleted", "files deleted"};
constexpr ChangeWords kArchivesConverted{"convert", "archive", "archives", "archive converted", "archives converted"};
constexpr ChangeWords kListingsBackedUp{"back up", "listing", "listings", "listing backed up", "listings backed up"};
constexpr ChangeWords kListingsCreated{"create", "listing", "listings", "listing created", "listings created"};
constexpr ChangeWords kListingsRewritten{"rewrite", "listing", "listings", "listing rewritten", "listings rewritten"};
constexpr ChangeWords kListingsSorted{"sort", "listing", "listings", "listing sorted", "listings sorted"};
constexpr ChangeWords kAreasPassedOver{"pass over", "area", "areas", "area passed over", "areas passed over"};

// With n = 1 and kEntriesRemoved this gives "remove 1 entry" or "1 entry removed". The word
// "would" is left to Lines, which sets it once before a whole list of phrases.
std::string Said(bool dryRun, int n, const ChangeWords& words) {
  if (dryRun) return std::string(words.verb) + " " + Count(n, words.one, words.many);
  return Count(n, words.doneOne, words.doneMany);
}

// Blank lines count as removed entries, since every line after the header block is an entry.
int RemovedCount(const ListingChanges& c) { return c.blankRemoved + c.repeatedRemoved + c.deadRemoved; }

// Kinds with a zero count are named too: 2 blank and 1 repeated give "3 entries removed (2 blank,
// 1 repeated, 0 dead)".
std::string Removed(bool dryRun, const ListingChanges& c) {
  return Said(dryRun, RemovedCount(c), kEntriesRemoved) + " (" + std::to_string(c.blankRemoved) + " blank, " +
         std::to_string(c.repeatedRemoved) + " repeated, " + std::to_string(c.deadRemoved) + " dead)";
}

// Sums the counters only and leaves `items` alone; Rewritten appends those itself. A counter added
// to ListingChanges must be added here as well, or it stays zero in the summary.
void Add(ListingChanges& sum, const ListingChanges& c) {
  sum.blankRemoved += c.blankRemoved;
  sum.repeatedRemoved += c.repeatedRemoved;
  sum.deadRemoved += c.deadRemoved;
  sum.described += c.described;
  sum.converted += c.converted;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

// Counts add up when an area's listing is rewritten more than once.
void RunSummary::Rewritten(const FileArea& area, const ListingChanges& changes) {
  AreaRecord& record = records_[&area];
  Add(record.changes, changes);
  record.rewritten = true;
  // Only a dry run prints single items, so a real run does not store them.
  if (dryRun_) record.items.insert(record.items.end(), changes.items.begin(), changes.items.end());
}

void RunSummary::BackedUp(const FileArea& area) { records_[&area].backedUp = true; }

void RunSummary::Created(const FileArea& area) { records_[&area].created = true; }

// Puts an item on the area's list without touching any count, which suits things met but not
// changed, such as a dead entry that is kept.
void RunSummary::Met(const FileArea& area, ListingItem item) {
  if (dryRun_) records_[&area].items.push_back(std::move(item));
}

void RunSummary::Sorted(const FileArea& area) { records_[&area].sorted = true; }

void RunSummary::Deleted(const FileArea& area, const std::string& name) { records_[&area].deleted.push_back(name); }

// The first reason stands and later ones are dropped. An empty reason leaves the place open for
// the next.
void RunSummary::NotWorked(const FileArea& area, const std::string& reason) {
  AreaRecord& record = records_[&area];
  if (record.notWorked.empty()) record.notWorked = reason;
}

// True once per area. The separate flag is needed because `notWorked` may already hold a reason
// given through NotWorked.
bool RunSummary::FirstUnreachable(const FileArea& area, const std::string& reason) {
  NotWorked(area, reason);
  AreaRecord& record = records_[&area];
  const bool first = !record.unreachableShown;
  record.unreachableShown = true;
  return first;
}

// What one area's line of the summary lists; `why` it was passed over, if it was.
std::vector<std::string> RunSummary::AreaItems(const FileArea& area, const AreaRecord& record,
                                               const std::string& why) const {
  const ListingChanges& c = record.changes;
  std::vector<std::string> items;
  // Backups and new listings are named in a dry run only; the totals in Lines keep to the same
  // rule.
  if (dryRun_ && record.backedUp) items.push_back("back up the listing");
  if (dryRun_ && record.created) items.push_back("create the listing");
  // Zero counts are left out here, so an untouched area yields an empty list and Lines can say "no
  // changes".
  if (RemovedCount(c) > 0) items.push_back(Removed(dryRun_, c));
  if (c.described > 0) items.push_back(Said(dryRun_, c.described, kFilesDescribed));
  if (!record.deleted.empty()) {
    std::string names;
    // Names are parted by blanks, as in "2 files deleted (A.ZIP B.ZIP)", since commas already part
    // the phrases.
    for (const std::string& name : record.deleted) names += (names.empty() ? "" : " ") + name;
    items.push_back(Said(dryRun_, static_cast<int>(record.deleted.size()), kFilesDeleted) + " (" + names + ")");
  }
  if (c.converted > 0) items.push_back(Said(dryRun_, c.converted, kArchivesConverted));
  if (record.rewritten) items.push_back(dryRun_ ? "rewrite the listing" : "listing rewritten");
  if (record.sorted) items.push_back(dryRun_ ? "sort the listing" : "listing sorted");
  // Lines counts passed-over areas by this same condition; change both together, or the total will
  // disagree with the area lines.
  if (area.passedOver || !why.empty()) {
    items.push_back((dryRun_ ? "pass the area over: " : "passed over: ") +
                    (why.empty() ? std::string("see the problems below") : why));
  }
  return items;
}

std::vector<std::string> RunSummary::Lines(const AreaTable& areas) const {
  std::vector<std::string> lines{"Run summary:"};
  ListingChanges total;
  int deleted = 0, backedUp = 0, created = 0, rewritten = 0, sorted = 0, passedOver = 0;
  // Stands in for an area nothing was recorded about, as this const method cannot insert a record.
  static const AreaRecord kNothing;
  for (const FileArea& area : areas) {
    auto it = records_.find(&area);
    const AreaRecord& record = it == records_.end() ? kNothing : it->second;
    // The area's own reason goes before the recorded one, but only while the area is marked as
    // passed over.
    const std::string& why =
        area.passedOver && !area.passedOverReason.empty() ? area.passedOverReason : record.notWorked;
    const std::vector<std::string> items = AreaItems(area, record, why);
    const std::string said = items.empty() ? std::string("no changes") : (dryRun_ ? "would " : "") + Join(items);
    lines.push_back("  " + area.path + ": " + said);
    if (dryRun_) AddItemLines(record, lines);

    Add(total, record.changes);
    deleted += static_cast<int>(record.deleted.size());
    backedUp += record.backedUp ? 1 : 0;
    created += record.created ? 1 : 0;
    rewritten += record.rewritten ? 1 : 0;
    sorted += record.sorted ? 1 : 0;
    passedOver += area.passedOver || !why.empty() ? 1 : 0;
  }
  // Unlike the area lines, the total names these kinds even at zero.
  std::vector<std::string> totals{Removed(dryRun_, total), Said(dryRun_, total.described, kFilesDescribed),
                                  Said(dryRun_, deleted, kFilesDeleted),
                                  Said(dryRun_, total.converted, kArchivesConverted)};
  if (dryRun_) {
    totals.push_back(Said(true, backedUp, kListingsBackedUp));
    totals.push_back(Said(true, created, kListingsCreated));
  }
  totals.push_back(Said(dryRun_, rewritten, kListingsRewritten));
  totals.push_back(Said(dryRun_, sorted, kListingsSorted));
  totals.push_back(Said(dryRun_, passedOver, kAreasPassedOver));
  const std::string areaCount = Count(static_cast<int>(areas.size()), "area", "areas");
  lines.push_back("  Total: " + areaCount + (dryRun_ ? "; a run would " : ", ") + Join(totals));
  return lines;
}

namespace {

// The order in which a dry run names an area's items: what is removed, what is
// kept, what is added, what stays unlisted, what is repacked.
int ItemRank(ListingItem::Kind kind) {
  switch (kind) {
    case ListingItem::Kind::kRepeatedRemoved:
      return 0;
    case ListingItem::Kind::kDeadRemoved:
      return 1;
    case ListingItem::Kind::kDeadKept:
      return 2;
    case ListingItem::Kind::kDescribed:
      return 3;
    // These three share a rank, so files that stay unlisted keep the order in which they were met.
    case ListingItem::Kind::kNotRead:
    case ListingItem::Kind::kOffered:
    case ListingItem::Kind::kNotDescribed:
      return 4;
    // Leaves the switch for the return below, which a kind without a case would also reach.
    case ListingItem::Kind::kConverted:
      break;
  }
  return 5;
}

std::string ItemLine(const ListingItem& item) {
  switch (item.kind) {
    case ListingItem::Kind::kRepeatedRemoved:
      return "would remove the repeated entry " + item.name;
    case ListingItem::Kind::kDeadRemoved:
      return "would remove the dead entry " + item.name;
    case ListingItem::Kind::kDeadKept:
      if (item.automatic) return "would keep the dead entry " + item.name + ", whose file is missing (automatic mode)";
      return "would ask about the dead entry " + item.name + ", whose file is missing; the default, K, keeps it";
    case ListingItem::Kind::kDescribed:
      // An empty source means the description was typed, so no "from" is shown.
      return "would describe " + item.name + (item.source.empty() ? "" : " from " + item.source) + ": " + item.detail;
    case ListingItem::Kind::kOffered:
      return item.name + " would be offered for a description; the default, X, leaves it unlisted";
    case ListingItem::Kind::kNotDescribed:
      return item.name + " would stay unlisted: " + item.detail;
    case ListingItem::Kind::kNotRead:
      return item.name + " would be unpacked by an archive program to find its FILE_ID.DIZ, which a dry run does "
             "not do; it is taken to have none";
    case ListingItem::Kind::kConverted:
      break;
  }
  // Reached by kConverted; a new kind without its own case would be worded as a conversion too.
  return "would convert " + item.name + " to " + item.detail;
}

}  // namespace

void RunSummary::AddItemLines(const AreaRecord& record, std::vector<std::string>& lines) {
  // Sorts a copy, since the record is const. The sort must be stable: described A, dead B,
  // described C comes out as B, A, C, with A still before C.
  std::vector<ListingItem> items = record.items;
  std::stable_sort(items.begin(), items.end(),
                   [](const ListingItem& a, const ListingItem& b) { return ItemRank(a.kind) < ItemRank(b.kind); });
  for (const ListingItem& item : items) lines.push_back("    " + ItemLine(item));
}

}  // namespace kestal
