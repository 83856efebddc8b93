#include "listing/unlisted.h"

#include <optional>

#include "host/ascii.h"
#include "listing/shown_name.h"

namespace kestal {

namespace {

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// Why a directory name can never become an entry: a listing line ends its name
// field at the first blank, and a name holding a separator, a drive colon or
// naming a directory itself would point outside the area (a D answer must never
// delete anything but this area's own file).
std::optional<std::string> WhyNotListable(std::string_view name) {
  for (unsigned char c : name) {
    if (c == ' ' || IsControl(c)) return "its name holds a blank or a control character";
  }
  if (name == "." || name == "..") return "it names a directory";
  if (name.find_first_of("\\/:") != std::string_view::npos) {
    return "its name holds a path separator or a drive colon";
  }
  return std::nullopt;
}

}  // namespace

ListedNames::ListedNames(const ListingTable& table) {
  names_.reserve(table.count() * 2 + 16);
  for (const ListingEntry& entry : table.entries) names_.emplace(entry.CompareKey());
}

ListedNames::ListedNames(const ListingTable& table, const std::vector<std::string>& candidates,
                         const std::function<bool(size_t)>& skip) {
  std::unordered_set<std::string_view, Hash, std::equal_to<>> wanted(candidates.begin(), candidates.end());
  for (size_t j = 0; j < table.entries.size(); ++j) {
    if (wanted.empty()) break;
    if (skip && skip(j)) continue;
    auto it = wanted.find(table.entries[j].CompareKey());
    if (it == wanted.end()) continue;
    names_.emplace(*it);
    wanted.erase(it);
  }
}

bool ListedNames::Contains(std::string_view name) const { return names_.find(name) != names_.end(); }

void ListedNames::Add(std::string_view name) { names_.emplace(name); }

bool IsNeverListed(std::string_view name, const std::vector<std::string>& ignoredFiles) {
  // Compared ignoring case: a Linux area may hold files.bbs or readme.txt.
  const std::string upper = UpperAscii(name);
  if (upper == "FILES.BBS" || upper == "FILES.BAK" || upper == kWorkFileName) return true;
  if (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, ".BAK") == 0) return true;
  for (const std::string& ignored : ignoredFiles) {
    if (UpperAscii(ignored) == upper) return true;
  }
  return false;
}

void OfferUnlistedFile(ListingContext& ctx, const FileArea& area, ListingTable& table,
                       ListedNames& listed, const AutoDescriptions* autos, std::string name) {
  if (listed.Contains(name)) return;
  if (IsNeverListed(name, ctx.ignoredFiles)) return;
  if (auto why = WhyNotListable(name)) {
    ctx.op.Warn(ShownHostName(name) + " cannot be listed in " + area.path + ": " + *why);
    return;
  }

  const std::string fileName = name;  // `name` may become the new entry's text
  Operator& op = ctx.op;
  const bool autoDescribe = ctx.options.autoDescribe;
  const bool described = autoDescribe && autos != nullptr && FindAutoDescription(ctx, *autos, table, name);
  if (described) {
    listed.Add(fileName);
    ++table.changes.described;
  }

  op.ClearScreen();
  op.PrintLine("Security Level / Description of File Area:  " + area.description);
  op.PrintLine("File name not in FILES.BBS:  " + ShownName(name));
  op.PrintLine("X to skip, D to delete file, Q to quit [X/d/q]");

  if (!op.IsDoorMode()) {
    // The typed text starts in column 14: the mark shows where the 30th
    // character falls. A guide only; no length is enforced.
    op.PlaceText(5, 43, "^ 30 characters to this mark");
    op.PlaceText(6, 43, "|");
    op.Locate(4, 1);
  }

  std::string answer;
  if (autoDescribe) {
    answer = "X";
    op.ShowAnswer(described ? kAutomaticDescription : kAutomaticSkip);
  } else if (op.IsDoorMode()) {
    answer = op.ReadLine(256);
  } else {
    op.Print("Description: ");
    answer = op.ReadLine(256);
  }

  op.ShowHeading("Checking for Existence of Files & Duplicates in " + area.path);

  if (answer.empty()) return;  // the default: skip
  const std::string command = UpperAscii(answer);
  if (command == "Q") op.ShowExitScreen();
  if (command == "X") return;
  if (command == "D") {
    const std::string path = area.path + "\\" + fileName;
    IoResult deleted = ctx.fs.DeleteFile(path);
    if (deleted) {
      ctx.Summary().Deleted(area, fileName);
    } else {
      op.Warn(deleted.error.empty() ? "Cannot delete " + path : deleted.error);
    }
    return;
  }
  table.Append(FormatNewEntry(fileName, answer));
  table.modified = true;
  ++table.changes.described;
  listed.Add(fileName);
}

}  // namespace kestal
