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

}  // namespace kestal
