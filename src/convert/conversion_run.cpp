#include "convert/conversion_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "host/command_runner.h"
#include "listing/shown_name.h"

namespace kestal {

namespace {

constexpr const char* kWorkDirectory = "KSTTMP";

// A listed name that holds a path separator, a drive colon or a ".." component
// (or a byte no host file name can hold) names no file of its area: nothing is
// ever run, renamed or deleted for it. A name that is only the extension would
// leave a hidden archive behind, so it is passed over too.
bool NamesAreaArchive(std::string_view name) {
  if (name.size() <= 4 || name == "..") return false;
  return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

// The name ends in the entry's extension (".ARJ", or ".7Z" with its two
// letters) and not in the standard one.
bool IsOfType(const ConversionTable& table, std::string_view name, const std::string& extension) {
  if (extension.size() < 2 || name.size() < extension.size()) return false;
  if (name.substr(name.size() - extension.size()) != extension) return false;
  return name.size() < 4 || name.substr(name.size() - 4) != table.standardExtension;
}

// The entry's text once the archive carries its new name. When the new name is
// longer (".7Z" to ".ZIP"), blanks of the padding make room, so that the
// description stays in its column.
std::string RenamedEntryText(const ListingEntry& entry, const std::string& newName) {
  std::string rest(entry.text.substr(entry.nameLength));
  size_t grow = newName.size() > entry.nameLength ? newName.size() - entry.nameLength : 0;
  size_t blanks = rest.find_first_not_of(' ');
  if (blanks == std::string::npos) blanks = rest.size();
  if (grow > 0 && blanks > grow) rest.erase(0, grow);
  return newName + rest;
}

// A host path that stays right once the current directory is the work
// directory: a relative area path is taken from the directory the run is in.
std::optional<std::string> AbsoluteHostPath(FileSystem& fs, const std::string& path) {
  std::optional<std::string> host = fs.HostPath(path);
  if (host && !host->empty() && (*host)[0] != '/') {
    std::string base = fs.CurrentDirectory();
    if (!base.empty() && base.back() != '/') base += '/';
    *host = base + *host;
  }
  return host;
}

void ShowCommand(Operator& op, const std::string& command) {
  if (op.IsDoorMode()) {
    op.NewLines(1);
    op.Print("Calling archive program.");
    op.NewLines(1);
    op.Print("Command: " + command);
    op.NewLines(1);
  } else {
    op.SetTextWindow(1, 25);
    op.ClearScreen();
    op.NewLines(1);
    op.PrintLine("Calling archive program.");
    op.PrintLine("Command: " + command);
  }
}

std::string KindText(EntryKind kind) {
  switch (kind) {
    case EntryKind::kRegular:
      return "a file";
    case EntryKind::kDirectory:
      return "a folder";
    case EntryKind::kSymlink:
      return "a symbolic link";
    case EntryKind::kOther:
      break;
  }
  return "a device, pipe or socket";
}

// Why what an archive unpacked into the work directory cannot be packed again;
// empty when it can. The create command packs "every file there" through a
// shell glob: only plain files at the top level are sure to arrive in the new
// archive as they were. A folder would be left out (or two files of one name in
// two folders would have overwritten each other), a hidden file is missed by
// the glob, a name beginning with "-" could be taken for an option of the
// archiver, and a link or device would pack what lies outside the archive.
std::string WhyNotRepackable(const std::vector<DirectoryEntry>& members) {
  if (members.empty()) return "it holds no files";
  for (const DirectoryEntry& member : members) {
    const std::string shown = " (" + ShownHostName(member.name) + ")";
    if (member.kind != EntryKind::kRegular) return "it holds " + KindText(member.kind) + shown;
    if (member.name[0] == '.') return "it holds a hidden file" + shown;
    if (member.name[0] == '-') return "it holds a file whose name begins with \"-\"" + shown;
  }
  return "";
}

// Back to the directory the work directory was made in, and the work directory
// removed.
void LeaveWorkDirectory(ListingContext& ctx, const std::string& parent) {
  if (!ctx.fs.ChangeDirectory("..") && !ctx.fs.ChangeDirectory(parent)) ctx.op.abortRun();
  IoResult removed = ctx.fs.RemoveDirectory(kWorkDirectory);
  if (!removed) ctx.op.Warn(removed.error);
}

// Empties the work directory (the current directory); false, reported, when
// something stays in it.
bool EmptyWorkDirectory(ListingContext& ctx) {
  IoResult emptied = ctx.fs.EmptyDirectory(".");
  if (!emptied) ctx.op.Warn(emptied.error);
  return emptied.ok;
}

enum class Outcome { kConverted, kKept, kAreaPassedOver };

// Anything but a real directory at the work directory's name is left alone: a
// link would lead the unpacking and the emptying into a directory of files
// that are not ours.
bool RefuseWorkDirectory(ListingContext& ctx, const FileArea& area) {
  std::optional<DirectoryEntry> at = ctx.fs.EntryAt(kWorkDirectory);
  if (!at || at->kind == EntryKind::kDirectory) return false;
  ctx.op.Warn("Archives in " + area.path + " are not converted: the work directory " + kWorkDirectory + " is " +
              KindText(at->kind) + ", not a directory.");
  return true;
}

// The new archive passes when the create command succeeded and left a file
// that is not empty; otherwise what it left is removed. Empty when it passes,
// else why not.
std::string CheckNewArchive(ListingContext& ctx, int status, const std::string& newHost,
                            const std::string& newShown) {
  std::optional<DirectoryEntry> made = ctx.fs.EntryAt(newHost);
  std::string why;
  if (status != 0) {
    why = "the archive program could not create " + newShown + " (exit status " + std::to_string(status) + ")";
  } else if (!made) {
    why = "the archive program made no " + newShown;
  } else if (made->kind != EntryKind::kRegular || made->size == 0) {
    why = "the archive program made an empty " + newShown;
  }
  if (!why.empty() && made) {
    IoResult removed = ctx.fs.DeleteFile(newHost);
    if (!removed) ctx.op.Warn(removed.error);
  }
  return why;
}

// Repacks one listed archive whose new name is still free. The old archive
// stays; on kConverted both exist and `converted` says where.
Outcome ConvertArchive(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                       const ConversionEntry& source, const std::string& name, ConvertedArchive& converted) {
  const std::string stem = name.substr(0, name.size() - source.extension.size());
  const std::string oldShown = area.path + "\\" + ShownName(name);
  const std::string newShown = area.path + "\\" + ShownName(stem + table.standardExtension);

  std::optional<std::string> areaHost = AbsoluteHostPath(ctx.fs, area.path);
  std::optional<std::string> oldHost = AbsoluteHostPath(ctx.fs, area.path + "\\" + name);
  if (!areaHost || !oldHost) {
    ctx.op.PrintLine(ShownName(name) + " is not converted: " + area.path + " is on an unmapped drive.");
    return Outcome::kKept;
  }
  // A dead entry kept in the listing: there is nothing to unpack.
  if (!ctx.fs.FileExists(*oldHost)) {
    ctx.op.PrintLine(ShownName(name) + " is not converted: the file is not in " + area.path + ".");
    return Outcome::kKept;
  }
  const std::string stemHost = *areaHost + "/" + stem;
  const std::string newHost = stemHost + table.standardExtension;

  const std::string parent = ctx.fs.CurrentDirectory();
  if (RefuseWorkDirectory(ctx, area)) return Outcome::kAreaPassedOver;
  ctx.fs.MakeDirectory(kWorkDirectory);  // it may be left over from an earlier run
  if (!ctx.fs.EnterDirectory(kWorkDirectory)) {
    if (RefuseWorkDirectory(ctx, area)) return Outcome::kAreaPassedOver;
    ctx.op.abortRun();
  }

  // Files of an earlier broken run would end up in the new archive.
  if (!EmptyWorkDirectory(ctx)) {
    ctx.op.PrintLine(ShownName(name) + " is not converted: " + kWorkDirectory + " cannot be emptied.");
    LeaveWorkDirectory(ctx, parent);
    return Outcome::kKept;
  }

  const ConversionEntry& standard = table.conversionEntries[table.standardEntry - 1];
  std::string extractCommand = BuildCommand(source.extractCommand, QuoteForShell(*oldHost));
  ShowCommand(ctx.op, extractCommand);
  const int extracted = ctx.op.RunCommand(extractCommand);

  // An archive that did not extract cleanly (a damaged one often yields part of
  // its files) is not repacked: the new archive would lack files. Neither is one
  // whose members are not plain files with ordinary names.
  std::string refused;
  int created = -1;
  if (extracted == 0) {
    EntryList members = ctx.fs.ListEntries(".");
    refused = members.ok ? WhyNotRepackable(members.entries) : members.error;
    if (refused.empty()) {
      std::string createCommand = BuildCommand(standard.createCommand, QuoteForShell(stemHost));
      ShowCommand(ctx.op, createCommand);
      created = ctx.op.RunCommand(createCommand);
    }
  }

  ctx.op.showStartBanner();
  if (extracted != 0) {
    ctx.op.Warn("The archive program could not extract " + oldShown + " (exit status " +
                std::to_string(extracted) + "); it is kept as it is.");
  } else if (refused.empty()) {
    refused = CheckNewArchive(ctx, created, newHost, newShown);
  }
  if (extracted == 0 && !refused.empty()) ctx.op.Warn(oldShown + " is not converted: " + refused + ".");

  EmptyWorkDirectory(ctx);
  LeaveWorkDirectory(ctx, parent);
  if (extracted != 0 || !refused.empty()) return Outcome::kKept;
  converted = ConvertedArchive{area.path, name, stem + table.standardExtension, *oldHost, newHost, false};
  return Outcome::kConverted;
}

}  // namespace

std::string BuildCommand(const std::string& templateText, const std::string& inserted) {
  size_t mark = templateText.rfind('%');
  if (mark == std::string::npos) return templateText;
  return templateText.substr(0, mark) + inserted + templateText.substr(mark + 1);
}

ConvertedArchives ConvertArea(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                              ListingTable& listing) {
  ConvertedArchives converted;
  if (area.passedOver) return converted;
  ctx.op.ShowHeading("Checking for archives to convert in " + area.path);
  if (!table.fault.empty() || table.standardEntry < 1 ||
      static_cast<size_t>(table.standardEntry) > table.conversionEntries.size()) {
    return converted;
  }
  const int entryCount = std::min<int>(table.entryCount, static_cast<int>(table.conversionEntries.size()));

  const size_t count = listing.count();
  bool passedOver = false;
  for (size_t i = 0; i < count && !passedOver; ++i) {
    ListingEntry& entry = listing.entries[i];
    if (entry.removed) continue;
    // A line that begins with a blank is description text (a continuation
    // line), even when it ends like an archive name.
    if (!entry.text.empty() && (entry.text[0] == ' ' || entry.text[0] == '\t')) continue;
    // A failed conversion leaves the name as it was, so a later entry of the
    // table for the same type gets its turn.
    for (int t = 0; t < entryCount; ++t) {
      const ConversionEntry& source = table.conversionEntries[t];
      const std::string name(entry.NameField());
      if (!IsOfType(table, name, source.extension)) continue;
      if (!NamesAreaArchive(name)) {
        ctx.op.PrintLine(ShownName(name) + " is not converted: it is not a file name of this area.");
        break;
      }
      // The area's own file under the new name is never packed into, replaced
      // or deleted. The host resolves names ignoring case, so this test does too.
      const std::string newName = name.substr(0, name.size() - source.extension.size()) + table.standardExtension;
      if (ctx.fs.FileExists(area.path + "\\" + newName)) {
        ctx.op.PrintLine(ShownName(name) + " is not converted: " + ShownName(newName) + " already exists.");
        break;
      }
      ConvertedArchive archive;
      Outcome outcome = ConvertArchive(ctx, table, area, source, name, archive);
      if (outcome == Outcome::kAreaPassedOver) passedOver = true;
      if (outcome != Outcome::kConverted) continue;
      listing.SetText(i, RenamedEntryText(entry, newName));
      listing.modified = true;
      ++listing.changes.converted;
      converted.push_back(std::move(archive));
      break;
    }
  }

  // An old archive that another entry still names (a name listed twice) keeps
  // its file, so that no entry is left without one.
  for (ConvertedArchive& archive : converted) {
    for (const ListingEntry& entry : listing.entries) {
      if (!entry.removed && entry.NameField() == archive.oldName) archive.oldStillListed = true;
    }
  }
  return converted;
}

void FinishConversions(ListingContext& ctx, const ConvertedArchives& converted, bool listingWritten) {
  for (const ConvertedArchive& archive : converted) {
    const std::string oldShown = archive.areaPath + "\\" + ShownName(archive.oldName);
    if (listingWritten && archive.oldStillListed) {
      ctx.op.PrintLine(oldShown + " is kept: another entry of the listing names it.");
    } else if (listingWritten) {
      IoResult deleted = ctx.fs.DeleteFile(archive.oldHost);
      if (!deleted) ctx.op.Warn(deleted.error);
    } else {
      // The listing on disk still names the old archive. The new one would be
      // an unlisted file beside it, and its name would keep the old archive
      // from ever being converted.
      IoResult removed = ctx.fs.DeleteFile(archive.newHost);
      ctx.op.Warn(oldShown + " is kept as it was: the listing could not be written, so " +
                  ShownName(archive.newName) + " is removed.");
      if (!removed) ctx.op.Warn(removed.error);
    }
  }
}

}  // namespace kestal
