#include "listing/run_summary.h"

namespace kestal {

namespace {

std::string Count(int n, const char* singular, const char* plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

std::string Removed(const ListingChanges& c) {
  const int total = c.blankRemoved + c.repeatedRemoved + c.deadRemoved;
  return Count(total, "entry removed", "entries removed") + " (" + std::to_string(c.blankRemoved) + " blank, " +
         std::to_string(c.repeatedRemoved) + " repeated, " + std::to_string(c.deadRemoved) + " dead)";
}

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

void RunSummary::Rewritten(const FileArea& area, const ListingChanges& changes) {
  AreaRecord& record = records_[&area];
  Add(record.changes, changes);
  record.rewritten = true;
  if (dryRun_) record.items.insert(record.items.end(), changes.items.begin(), changes.items.end());
}

void RunSummary::BackedUp(const FileArea& area) { records_[&area].backedUp = true; }

void RunSummary::Created(const FileArea& area) { records_[&area].created = true; }

void RunSummary::Met(const FileArea& area, ListingItem item) {
  if (dryRun_) records_[&area].items.push_back(std::move(item));
}

void RunSummary::Sorted(const FileArea& area) { records_[&area].sorted = true; }

void RunSummary::Deleted(const FileArea& area, const std::string& name) { records_[&area].deleted.push_back(name); }

void RunSummary::NotWorked(const FileArea& area, const std::string& reason) {
  AreaRecord& record = records_[&area];
  if (record.notWorked.empty()) record.notWorked = reason;
}

bool RunSummary::FirstUnreachable(const FileArea& area, const std::string& reason) {
  NotWorked(area, reason);
  AreaRecord& record = records_[&area];
  const bool first = !record.unreachableShown;
  record.unreachableShown = true;
  return first;
}

std::vector<std::string> RunSummary::Lines(const AreaTable& areas) const {
  if (dryRun_) return DryRunLines(areas);
  std::vector<std::string> lines{"Run summary:"};
  ListingChanges total;
  int deleted = 0;
  int rewritten = 0;
  int sorted = 0;
  int passedOver = 0;
  static const AreaRecord kNothing;
  for (const FileArea& area : areas) {
    auto it = records_.find(&area);
    const AreaRecord& record = it == records_.end() ? kNothing : it->second;
    const ListingChanges& c = record.changes;
    std::vector<std::string> items;
    if (c.blankRemoved + c.repeatedRemoved + c.deadRemoved > 0) items.push_back(Removed(c));
    if (c.described > 0) items.push_back(Count(c.described, "file described", "files described"));
    if (!record.deleted.empty()) {
      std::string names;
      for (const std::string& name : record.deleted) names += (names.empty() ? "" : " ") + name;
      items.push_back(Count(static_cast<int>(record.deleted.size()), "file deleted", "files deleted") + " (" +
                      names + ")");
    }
    if (c.converted > 0) items.push_back(Count(c.converted, "archive converted", "archives converted"));
    if (record.rewritten) items.push_back("listing rewritten");
    if (record.sorted) items.push_back("listing sorted");
    const std::string& why =
        area.passedOver && !area.passedOverReason.empty() ? area.passedOverReason : record.notWorked;
    if (area.passedOver || !why.empty()) {
      items.push_back("passed over: " + (why.empty() ? std::string("see the problems below") : why));
    }
    lines.push_back("  " + area.path + ": " + (items.empty() ? std::string("no changes") : Join(items)));

    Add(total, c);
    deleted += static_cast<int>(record.deleted.size());
    rewritten += record.rewritten ? 1 : 0;
    sorted += record.sorted ? 1 : 0;
    passedOver += area.passedOver || !why.empty() ? 1 : 0;
  }
  lines.push_back("  Total: " + Join({
                                        Count(static_cast<int>(areas.size()), "area", "areas"),
                                        Removed(total),
                                        Count(total.described, "file described", "files described"),
                                        Count(deleted, "file deleted", "files deleted"),
                                        Count(total.converted, "archive converted", "archives converted"),
                                        Count(rewritten, "listing rewritten", "listings rewritten"),
                                        Count(sorted, "listing sorted", "listings sorted"),
                                        Count(passedOver, "area passed over", "areas passed over"),
                                    }));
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
    case ListingItem::Kind::kNotRead:
    case ListingItem::Kind::kOffered:
    case ListingItem::Kind::kNotDescribed:
      return 4;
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
      if (item.detail == "automatic") return "would keep the dead entry " + item.name + ", whose file is missing (automatic mode)";
      return "would ask about the dead entry " + item.name + ", whose file is missing; the default, K, keeps it";
    case ListingItem::Kind::kDescribed:
      return "would describe " + item.name + (item.source.empty() ? "" : " from " + item.source) + ": " + item.detail;
    case ListingItem::Kind::kOffered:
      return item.name + " would be offered for a description; the default, X, leaves it unlisted";
    case ListingItem::Kind::kNotDescribed:
      return item.name + " would stay unlisted: " + item.detail;
    case ListingItem::Kind::kNotRead:
      return item.name + " would be unpacked by an archive program to find its FILE_ID.DIZ, which a dry run does "
             "not do: the line below takes it to have none";
    case ListingItem::Kind::kConverted:
      break;
  }
  return "would convert " + item.name + " to " + item.detail;
}

}  // namespace

std::vector<std::string> RunSummary::DryRunLines(const AreaTable& areas) const {
  std::vector<std::string> lines{"Run summary:"};
  ListingChanges total;
  int deleted = 0, backedUp = 0, created = 0, rewritten = 0, sorted = 0, passedOver = 0;
  static const AreaRecord kNothing;
  auto removed = [](const ListingChanges& c) {
    const int n = c.blankRemoved + c.repeatedRemoved + c.deadRemoved;
    return "remove " + Count(n, "entry", "entries") + " (" + std::to_string(c.blankRemoved) + " blank, " +
           std::to_string(c.repeatedRemoved) + " repeated, " + std::to_string(c.deadRemoved) + " dead)";
  };
  for (const FileArea& area : areas) {
    auto it = records_.find(&area);
    const AreaRecord& record = it == records_.end() ? kNothing : it->second;
    const ListingChanges& c = record.changes;
    std::vector<std::string> verbs;
    if (record.backedUp) verbs.push_back("back up the listing");
    if (record.created) verbs.push_back("create the listing");
    if (c.blankRemoved + c.repeatedRemoved + c.deadRemoved > 0) verbs.push_back(removed(c));
    if (c.described > 0) verbs.push_back("describe " + Count(c.described, "file", "files"));
    if (!record.deleted.empty()) {
      std::string names;
      for (const std::string& name : record.deleted) names += (names.empty() ? "" : " ") + name;
      verbs.push_back("delete " + Count(static_cast<int>(record.deleted.size()), "file", "files") + " (" + names + ")");
    }
    if (c.converted > 0) verbs.push_back("convert " + Count(c.converted, "archive", "archives"));
    if (record.rewritten) verbs.push_back("rewrite the listing");
    if (record.sorted) verbs.push_back("sort the listing");
    const std::string& why =
        area.passedOver && !area.passedOverReason.empty() ? area.passedOverReason : record.notWorked;
    if (area.passedOver || !why.empty()) {
      verbs.push_back("pass the area over: " + (why.empty() ? std::string("see the problems below") : why));
    }
    lines.push_back("  " + area.path + ": " + (verbs.empty() ? std::string("no changes") : "would " + Join(verbs)));
    std::vector<ListingItem> items = record.items;
    std::stable_sort(items.begin(), items.end(),
                     [](const ListingItem& a, const ListingItem& b) { return ItemRank(a.kind) < ItemRank(b.kind); });
    for (const ListingItem& item : items) lines.push_back("    " + ItemLine(item));

    Add(total, c);
    deleted += static_cast<int>(record.deleted.size());
    backedUp += record.backedUp ? 1 : 0;
    created += record.created ? 1 : 0;
    rewritten += record.rewritten ? 1 : 0;
    sorted += record.sorted ? 1 : 0;
    passedOver += area.passedOver || !why.empty() ? 1 : 0;
  }
  lines.push_back("  Total: " + Count(static_cast<int>(areas.size()), "area", "areas") + "; a run would " +
                  Join({
                      removed(total),
                      "describe " + Count(total.described, "file", "files"),
                      "delete " + Count(deleted, "file", "files"),
                      "convert " + Count(total.converted, "archive", "archives"),
                      "back up " + Count(backedUp, "listing", "listings"),
                      "create " + Count(created, "listing", "listings"),
                      "rewrite " + Count(rewritten, "listing", "listings"),
                      "sort " + Count(sorted, "listing", "listings"),
                      "pass over " + Count(passedOver, "area", "areas"),
                  }));
  return lines;
}

}  // namespace kestal
