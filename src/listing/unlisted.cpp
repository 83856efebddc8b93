#include "listing/unlisted.h"

#include <algorithm>
#include <optional>
#include <string>

#include "host/ascii.h"
#include "listing/check.h"
#include "listing/listing_table.h"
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

// How the log shows the answer that /A gave for a described file.
std::string AutomaticDescriptionAnswer(const std::string& origin) {
  return "(automatic mode: described from " + origin + ")";
}

// A new entry from a description source, for a dry run's summary: its first
// line, and how many more there are.
ListingItem DescribedItem(const std::string& name, const FoundDescription& found) {
  std::string text = found.lines.empty() ? std::string() : found.lines.front();
  if (found.lines.size() > 1) text += " (and " + std::to_string(found.lines.size() - 1) + " more lines)";
  return {ListingItem::Kind::kDescribed, ShownName(name), std::move(text), found.origin};
}

// Appends the lines to the table; the file's last entry line (not a
// continuation line) stands for it from then on.
std::string AppendEntryLines(ListingTable& table, const std::vector<std::string>& lines) {
  std::string last;
  for (const std::string& line : lines) {
    if (!IsContinuationLine(line)) last = line;
    table.Append(line);
  }
  return last;
}

}  // namespace

std::vector<std::string> DescribedEntryLines(std::string_view name, const std::vector<FoundDescription>& found) {
  std::vector<std::string> lines;
  for (const FoundDescription& description : found) {
    if (description.lines.empty()) continue;
    lines.push_back(FormatNewEntry(name, description.lines.front()));
    for (size_t i = 1; i < description.lines.size(); ++i) {
      // A line of blanks is no continuation line: the check would drop it and
      // the sort would part it from its entry.
      if (!IsBlankLine(description.lines[i])) lines.push_back(ContinuationLine(description.lines[i]));
    }
  }
  return lines;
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

bool IsUnfinishedArchive(ListingContext& ctx, const std::string& path) {
  if (ctx.unfinishedArchives.empty()) return false;
  const std::optional<std::string> host = AbsoluteHostPath(ctx.fs, path);
  return host && std::find(ctx.unfinishedArchives.begin(), ctx.unfinishedArchives.end(), *host) !=
                     ctx.unfinishedArchives.end();
}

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

namespace {

// The offer of the unlisted file `name` and the answer to it: a description,
// X, D or Q, or empty for the default. Under /A nobody is asked: the answer is
// X, and `described` says whether a source has described the file. Otherwise
// `offered` lines that a source found (from `origin`) are shown with the
// question, and Enter takes them.
std::string AskAboutUnlistedFile(ListingContext& ctx, const FileArea& area, const std::string& name,
                                 const std::string& origin, const std::vector<std::string>& offered,
                                 bool described) {
  Operator& op = ctx.op;
  const bool local = !op.IsDoorMode();
  // The offered lines do not fit the local text area: the screen is the
  // whole console until the answer, as while an archive program runs.
  if (!offered.empty() && local) op.SetTextWindow(1, 25);
  op.ClearScreen();
  op.PrintLine("Security Level / Description of File Area:  " + area.description);
  op.PrintLine("File name not in FILES.BBS:  " + ShownName(name));
  op.PrintLine("X to skip, D to delete file, Q to quit [X/d/q]");
  int promptRow = 4;
  if (!offered.empty()) {
    op.PrintLine("From " + origin + " (Enter takes it, a description typed replaces it):");
    for (const std::string& line : offered) op.PrintLine(line);
    promptRow += 1 + static_cast<int>(offered.size());
  }

  if (local) {
    // The typed text starts in column 14: the mark shows where the 30th
    // character falls. A guide only; no length is enforced.
    op.PlaceText(promptRow + 1, 43, "^ 30 characters to this mark");
    op.PlaceText(promptRow + 2, 43, "|");
    op.Locate(promptRow, 1);
  }

  std::string answer = "X";
  if (ctx.options.autoDescribe) {
    op.ShowAnswer(described ? AutomaticDescriptionAnswer(origin) : kAutomaticSkip);
  } else {
    if (local) op.Print("Description: ");
    answer = op.ReadLine(kMaxDescriptionLength);
  }
  if (!offered.empty() && local) op.ShowStartBanner();
  return answer;
}

// D: the file goes, or the operator learns why it could not.
void DeleteUnlistedFile(ListingContext& ctx, const FileArea& area, const std::string& fileName) {
  const std::string path = area.path + "\\" + fileName;
  IoResult deleted = ctx.fs.DeleteFile(path);
  if (deleted) {
    ctx.Summary().Deleted(area, fileName);
  } else {
    ctx.op.Warn(deleted.error.empty() ? "Cannot delete " + path : deleted.error);
  }
}

}  // namespace

void OfferUnlistedFile(ListingContext& ctx, const FileArea& area, ListingTable& table,
                       ListedNames& listed, DescriptionSource* source, std::string name) {
  if (listed.Contains(name)) return;
  if (IsNeverListed(name, ctx.ignoredFiles)) return;
  if (IsUnfinishedArchive(ctx, area.path + "\\" + name)) {
    ctx.op.PrintLine(area.path + "\\" + ShownName(name) +
                     " is left alone: a run that was stopped was making it, and an archiver it started is still "
                     "running.");
    return;
  }
  if (auto why = WhyNotListable(name)) {
    ctx.op.Warn(ShownHostName(name) + " cannot be listed in " + area.path + ": " + *why);
    return;
  }

  const std::string fileName = name;  // `name` may become the new entry's text
  std::vector<FoundDescription> found;
  if (source != nullptr) found = source->Describe(ctx, area, fileName);
  const std::vector<std::string> entryLines = DescribedEntryLines(fileName, found);
  const std::string origin = entryLines.empty() ? std::string() : found.front().origin;
  const bool described = ctx.options.autoDescribe && !entryLines.empty();
  if (described) {
    name = AppendEntryLines(table, entryLines);
    listed.Add(fileName);
    table.changes.Add(DescribedItem(fileName, found.front()));
  }
  // Without /A a description found is offered: Enter takes it.
  const std::vector<std::string> offered = ctx.options.autoDescribe ? std::vector<std::string>() : entryLines;
  const std::string answer = AskAboutUnlistedFile(ctx, area, name, origin, offered, described);
  ctx.op.ShowHeading(CheckingHeading(area));

  if (answer.empty() && !offered.empty()) {
    // The default: the description offered.
    ctx.op.ShowAnswer("(Enter: described from " + origin + ")");
    AppendEntryLines(table, offered);
    table.changes.Add(DescribedItem(fileName, found.front()));
    listed.Add(fileName);
    return;
  }
  const std::string command = UpperAscii(answer);
  if (command == "Q") ctx.op.ShowExitScreen();
  if (answer.empty() || command == "X") {  // empty: the default, skip
    if (!described) {
      ctx.Summary().Met(area, ctx.options.autoDescribe
                                  ? ListingItem{ListingItem::Kind::kNotDescribed, ShownName(fileName),
                                                "no description was found for it"}
                                  : ListingItem{ListingItem::Kind::kOffered, ShownName(fileName)});
    }
    return;
  }
  if (command == "D") {
    DeleteUnlistedFile(ctx, area, fileName);
    return;
  }
  table.Append(FormatNewEntry(fileName, answer));
  table.changes.Add({ListingItem::Kind::kDescribed, ShownName(fileName), answer});
  listed.Add(fileName);
}

}  // namespace kestal
