#include "listing/check.h"

#include <optional>

#include "host/ascii.h"
#include "listing/area_reach.h"
#include "listing/listing_file.h"
#include "listing/shown_name.h"
#include "listing/unlisted.h"

namespace kestal {

namespace {

const char kMissingQuestion[] = "C to create, A to abort, Q to quit [C/a/q]";
const char kNoListingReason[] = "FILES.BBS missing, none created";
const char kDeadQuestion[] = "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]";

std::string MissingNotice(const FileArea& area) {
  return "FILES.BBS missing in " + area.path + " - " + area.description;
}

// One key as the questions read it: a letter upper-cased, Enter as "\r", an
// extended key (two characters) as it came. The log gets the answer taken,
// Enter as the default it stands for.
std::string ReadAnswerKey(Operator& op, char defaultAnswer) {
  std::string key = op.AskKey();
  if (key.size() == 1) key[0] = UpperAscii(key[0]);
  if (key == "\r") {
    op.ShowAnswer(std::string(1, defaultAnswer));
  } else if (key.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    // A control key shows as ^X, so that nothing reaches the log as a terminal command.
    op.ShowAnswer(c < 32 || c == 127 ? std::string{'^', static_cast<char>(c ^ 0x40)} : key);
  } else if (!key.empty()) {
    op.ShowAnswer("(extended key)");
  }
  return key;
}

void ShowMissingListingHelp(Operator& op, const FileArea& area) {
  if (op.IsDoorMode()) {
    op.ClearScreen();
    op.PrintLine(MissingNotice(area));
    op.PrintLine(kMissingQuestion);
    op.PrintLine("Choices:  C to create a FILES.BBS in the subdirectory");
    op.PrintLine("          A to abort and skip to the sorting routines");
    op.Print("          Q to quit Kestal");
    op.NewLines(2);
    op.Print("Default is C");
    return;
  }
  op.Beep();
  op.ShowHeading(MissingNotice(area));
  op.PrintLine(kMissingQuestion);
  op.PrintLine("Choices:  C to create a FILES.BBS in the subdirectory");
  op.PrintLine("          A to abort and skip to the sorting routines");
  op.PrintLine("          Q to quit Kestal");
  op.NewLines(1);
  op.PrintLine("Default is C");
}

// The dead-entry help is for the sysop at the local screen in both modes.
void ShowDeadEntryHelp(Operator& op, const FileArea& area, std::string_view name) {
  const std::string report = ShownName(name) + " does not exist in " + area.path;
  const char* const choices[] = {
      "Choices:  R to remove the entry from the FILES.BBS",
      "          K to keep the entry in the FILES.BBS",
      "          Q to quit Kestal",
  };
  if (op.IsDoorMode()) {
    Console& console = op.LocalConsole();
    console.Beep();
    console.ClearWindow();
    console.PrintLine(report, ShownLine(report));
    console.PrintLine(kDeadQuestion);
    for (const char* line : choices) console.PrintLine(line);
    console.NewLine();
    console.PrintLine("Default is K");
    return;
  }
  op.Beep();
  op.ClearScreen();
  op.PrintLine(report);
  op.PrintLine(kDeadQuestion);
  for (const char* line : choices) op.PrintLine(line);
  op.NewLines(1);
  op.PrintLine("Default is K");
}

}  // namespace

std::string CheckingHeading(const FileArea& area) {
  return "Checking for Existence of Files & Duplicates in " + area.path;
}

MissingListingAnswer AskMissingListing(ListingContext& ctx, const FileArea& area, const std::string& reason) {
  Operator& op = ctx.op;
  if (op.IsDoorMode()) {
    if (!reason.empty()) op.Warn(reason);
    op.Print(kMissingQuestion);
  } else {
    op.PrintLine(kMissingQuestion);
    // Below the question, so that the question keeps its place.
    if (!reason.empty()) op.Warn(reason);
  }
  for (;;) {
    const std::string key = ReadAnswerKey(op, 'C');
    if (key == "\r" || key == "C") return MissingListingAnswer::kCreate;
    if (key == "A") return MissingListingAnswer::kAbort;
    if (key == "Q") op.ShowExitScreen();
    if (key.empty()) continue;
    ShowMissingListingHelp(op, area);
  }
}

DeadEntryAnswer AskDeadEntry(ListingContext& ctx, const FileArea& area, std::string_view name) {
  Operator& op = ctx.op;
  op.ClearScreen();
  // The caller reads "does not exit", the local screen "does not exist".
  op.PrintLine(ShownName(name) + (op.IsDoorMode() ? " does not exit in " : " does not exist in ") +
               area.path);
  op.PrintLine(kDeadQuestion);
  if (ctx.options.autoDescribe) {
    op.ShowAnswer(kAutomaticKeep);
    return DeadEntryAnswer::kKeep;
  }
  for (;;) {
    const std::string key = ReadAnswerKey(op, 'K');
    if (key == "Q") op.ShowExitScreen();
    if (key == "\r" || key == "K") return DeadEntryAnswer::kKeep;
    if (key == "R") return DeadEntryAnswer::kRemove;
    if (key.empty()) continue;
    ShowDeadEntryHelp(op, area, name);
  }
}

namespace {

// A blank line, or the earlier of two entries of one name, is dropped under
// the sort. True when entry `j` was one of them.
bool DropBlankOrRepeated(ListingContext& ctx, const FileArea& area, ListingTable& table, size_t j) {
  if (ctx.options.noSort) return false;
  const ListingEntry& entry = table.entries[j];
  const std::string_view name = entry.NameField();
  if (IsBlankLine(entry.text)) {
    table.entries[j].removed = true;
    ++table.changes.blankRemoved;
  } else if (j > 0 && table.entries[j - 1].CompareKey() == name) {
    // Of a run of equal names the last one stays. The one before cannot have
    // continuation lines of its own (this entry follows it directly), so it
    // goes alone.
    table.entries[j - 1].removed = true;
    table.changes.Add({ListingItem::Kind::kRepeatedRemoved, ShownName(name)});
  } else {
    return false;
  }
  table.modified = true;
  ctx.op.ShowHeading(CheckingHeading(area));
  return true;
}

// Entry `j` names no file of the directory: only a text that could be a file
// name is a dead entry; separators, continuation and comment lines are passed
// over, and so is a line of blanks and tabs kept under /X (a tab is no file
// name).
void SettleMissingFile(ListingContext& ctx, const FileArea& area, ListingTable& table, size_t j) {
  const ListingEntry& entry = table.entries[j];
  if (IsBlankLine(entry.text) || NewFileNameCode(LeadingFileName(entry.text)) != 0) return;
  const std::string_view name = entry.NameField();
  if (AskDeadEntry(ctx, area, name) == DeadEntryAnswer::kRemove) {
    const std::string shown = ShownName(name);  // before the entry goes
    RemoveEntryWithContinuations(table, j);
    table.changes.Add({ListingItem::Kind::kDeadRemoved, shown});
  } else {
    ctx.Summary().Met(area, {ListingItem::Kind::kDeadKept, ShownName(name), "", "", ctx.options.autoDescribe});
  }
  ctx.op.ShowHeading(CheckingHeading(area));
}

}  // namespace

std::vector<uint32_t> CheckEntries(ListingContext& ctx, const FileArea& area, ListingTable& table,
                                   DirectoryList& dir) {
  const size_t count = table.count();  // entries added later are not visited
  // The progress text is built in one buffer for all entries: a long listing
  // must not cost a new string per entry.
  std::string progress;
  // Where each entry's name lies in the directory list, found for all at once;
  // whether it is still there to take is settled in the listing's order below.
  const std::vector<uint32_t> found =
      dir.FindAll(count, [&table](size_t j) { return table.entries[j].NameField(); });
  for (size_t j = 0; j < count; ++j) {
    // Already gone with the dead entry above it (a continuation line).
    if (table.entries[j].removed) continue;
    if (DropBlankOrRepeated(ctx, area, table, j)) continue;
    const std::string_view name = table.entries[j].NameField();
    if (name.size() <= kShownNameLength) {
      progress.assign(name);
    } else {
      progress = ShownName(name);
    }
    progress.append(10, ' ');
    ctx.op.PlaceText(2, 1, progress);
    if (!dir.TakeFound(found[j])) SettleMissingFile(ctx, area, table, j);
  }
  return found;
}

namespace {

// Until the area has a listing to read: a missing one is reported, and
// created when the operator asks for it (the question may wait long, so the
// directory listed ahead of it is dropped). Nothing when the listing is
// there, else how the area's check ends.
std::optional<AreaCheck> MeetMissingListing(ListingContext& ctx, FileArea& area,
                                            std::optional<ListResult>& directory) {
  Operator& op = ctx.op;
  for (;;) {
    op.ShowHeading("Getting File Names from FILES.BBS for " + area.path);
    if (ctx.fs.FileExists(ListingPath(area))) return std::nullopt;
    AreaReach reach = ProbeArea(ctx.fs, area);
    if (reach.listing == ListingReach::kUnreadable) {
      // Taken for missing, it would be replaced by a new listing.
      MeetArea(ctx.fs, op, ctx.Summary(), area);
      return AreaCheck::kUnreachable;
    }
    op.ShowHeading(MissingNotice(area));
    // The directory's own trouble, when the run meets it here first.
    std::string reason;
    if (!reach.reason.empty() && ctx.Summary().FirstUnreachable(area, reach.reason)) reason = reach.reason;
    if (ctx.options.autoDescribe) {
      if (!reason.empty()) op.Warn(reason);
      ctx.Summary().NotWorked(area, kNoListingReason);
      return AreaCheck::kNoListing;
    }
    if (AskMissingListing(ctx, area, reason) == MissingListingAnswer::kAbort) {
      ctx.Summary().NotWorked(area, kNoListingReason);
      return AreaCheck::kNoListing;
    }
    CreateListing(ctx, area);
    directory.reset();
  }
}

// Reads the listing once for both the header correction and the entries; the
// table keeps the bytes its entries point into. Copied, not mapped: they are
// worked on for as long as questions wait, whatever another program does to
// the file meanwhile, and the write-back asks the view whether it did. False
// when it cannot be read (reported).
bool ReadAreaListing(ListingContext& ctx, FileArea& area, ListingTable& table) {
  ViewResult listing = ctx.fs.ReadFileWatched(ListingPath(area));
  ctx.op.CheckForAbort();
  if (!listing.view) {
    ctx.op.Warn(ListingReadFailure(area, listing));
    table.Clear();
    ctx.Summary().NotWorked(area, "FILES.BBS could not be read");
    return false;
  }
  CountHeaderLines(ctx, area, listing.view->bytes());
  ReadListing(ctx, area, std::move(listing.view), table);
  return true;
}

// Offers each name that the check left in the directory list. Which of them
// are listed after all is settled first, so that each offer looks its name up
// in constant time: a checked entry that is not removed stands for its name
// field, whose place in the list the check has found (`found`); the others
// are looked up among the names left.
void OfferUnlistedFiles(ListingContext& ctx, const FileArea& area, ListingTable& table, DirectoryList& dir,
                        const std::vector<uint32_t>& found, DescriptionSource* source) {
  std::vector<std::string> remaining = dir.Remaining();
  auto known = [&](size_t j) { return j < found.size() && !table.entries[j].removed; };
  ListedNames listed(table, remaining, known);
  for (size_t j = 0; j < found.size(); ++j) {
    if (known(j) && dir.StillThere(found[j])) listed.Add(dir.NameFound(found[j]));
  }
  for (std::string& name : remaining) OfferUnlistedFile(ctx, area, table, listed, source, std::move(name));
}

}  // namespace

AreaCheck CheckArea(ListingContext& ctx, FileArea& area, ListingTable& table, DescriptionSource* source) {
  table.Clear();

  // A description source and the check see one listing of the directory: in
  // an area of many thousand files a listing takes as long as reading
  // FILES.BBS.
  std::optional<ListResult> directory;
  if (source != nullptr) {
    source->StartArea(ctx, area, [&]() -> const ListResult& {
      if (!directory) directory = ctx.fs.ListFiles(area.path);
      return *directory;
    });
  }
  if (std::optional<AreaCheck> missing = MeetMissingListing(ctx, area, directory)) return *missing;
  if (!ReadAreaListing(ctx, area, table)) return AreaCheck::kUnreachable;
  ctx.op.ShowHeading(CheckingHeading(area));

  DirectoryList dir;
  if (!ListAreaDirectory(ctx, area, dir, directory ? &*directory : nullptr)) {
    table.Clear();
    ctx.Summary().NotWorked(area, "the directory could not be listed");
    return AreaCheck::kUnreachable;
  }
  const std::vector<uint32_t> found = CheckEntries(ctx, area, table, dir);
  ctx.op.CheckForAbort();
  OfferUnlistedFiles(ctx, area, table, dir, found, source);
  return AreaCheck::kChecked;
}

}  // namespace kestal
