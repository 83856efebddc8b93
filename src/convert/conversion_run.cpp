#include "convert/conversion_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/command_runner.h"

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

// True when the name's last four characters are `extension` and not the
// standard extension.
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
  std::string rest = entry.text.substr(entry.nameLength);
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

// Deletes every file of the work directory (the current directory). False when
// a file stays behind.
bool EmptyWorkDirectory(ListingContext& ctx) {
  std::string here = ctx.fs.CurrentDirectory();
  ListResult files = ctx.fs.ListFiles(here);
  if (!files.ok) {
    ctx.op.Warn(files.error);
    return false;
  }
  bool emptied = true;
  for (const std::string& name : files.names) {
    IoResult deleted = ctx.fs.DeleteFile(here + "/" + name);
    if (!deleted) {
      ctx.op.Warn(deleted.error);
      emptied = false;
    }
  }
  return emptied;
}

// Back to the directory the work directory was made in, and the work directory
// removed. What stays inside it (subdirectories an archive held, hidden files)
// keeps it from being removed, and is reported.
void LeaveWorkDirectory(ListingContext& ctx, const std::string& parent) {
  if (!ctx.fs.ChangeDirectory("..") && !ctx.fs.ChangeDirectory(parent)) ctx.op.abortRun();
  IoResult removed = ctx.fs.RemoveDirectory(kWorkDirectory);
  if (!removed) {
    ctx.op.Warn(removed.error + " (it may hold subdirectories or hidden files from the archive)");
  }
}

// Repacks one listed archive whose new name is still free; true when the new
// archive exists and the entry is to carry its name.
bool ConvertArchive(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                    const ConversionEntry& source, const std::string& name) {
  const std::string stem = name.substr(0, name.size() - source.extension.size());

  std::optional<std::string> areaHost = AbsoluteHostPath(ctx.fs, area.path);
  std::optional<std::string> oldHost = AbsoluteHostPath(ctx.fs, area.path + "\\" + name);
  if (!areaHost || !oldHost) {
    ctx.op.PrintLine(name + " is not converted: " + area.path + " is on an unmapped drive.");
    return false;
  }
  const std::string stemHost = *areaHost + "/" + stem;
  const std::string newHost = stemHost + table.standardExtension;

  const std::string parent = ctx.fs.CurrentDirectory();
  ctx.fs.MakeDirectory(kWorkDirectory);  // it may be left over from an earlier run
  if (!ctx.fs.ChangeDirectory(kWorkDirectory)) ctx.op.abortRun();

  // Files of an earlier broken run would end up in the new archive.
  if (!EmptyWorkDirectory(ctx)) {
    ctx.op.PrintLine(name + " is not converted: " + kWorkDirectory + " cannot be emptied.");
    LeaveWorkDirectory(ctx, parent);
    return false;
  }

  const ConversionEntry& standard = table.conversionEntries[table.standardEntry - 1];
  std::string extractCommand = BuildCommand(source.extractCommand, QuoteForShell(*oldHost));
  ShowCommand(ctx.op, extractCommand);
  const int extracted = ctx.op.RunCommand(extractCommand);

  // An archive that did not extract cleanly (a damaged one often yields part of
  // its files) is not repacked: the new archive would lack files, and the old
  // one would be deleted.
  if (extracted == 0) {
    std::string createCommand = BuildCommand(standard.createCommand, QuoteForShell(stemHost));
    ShowCommand(ctx.op, createCommand);
    ctx.op.RunCommand(createCommand);
  }

  ctx.op.showStartBanner();
  if (extracted != 0) {
    ctx.op.Warn("The archive program could not extract " + area.path + "\\" + name + " (exit status " +
                std::to_string(extracted) + "); it is kept as it is.");
  }

  // Success is judged by the new archive; the old one goes only once the new
  // one is there.
  const bool created = extracted == 0 && ctx.fs.FileExists(newHost);
  if (created) {
    IoResult deleted = ctx.fs.DeleteFile(*oldHost);
    if (!deleted) ctx.op.Warn(deleted.error);
  }

  EmptyWorkDirectory(ctx);
  LeaveWorkDirectory(ctx, parent);
  return created;
}

}  // namespace

std::string BuildCommand(const std::string& templateText, const std::string& inserted) {
  size_t mark = templateText.rfind('%');
  if (mark == std::string::npos) return templateText;
  return templateText.substr(0, mark) + inserted + templateText.substr(mark + 1);
}

void ConvertArea(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                 ListingTable& listing) {
  if (area.passedOver) return;
  ctx.op.ShowHeading("Checking for archives to convert in " + area.path);
  if (!table.fault.empty() || table.standardEntry < 1 ||
      static_cast<size_t>(table.standardEntry) > table.conversionEntries.size()) {
    return;
  }
  const int entryCount = std::min<int>(table.entryCount, static_cast<int>(table.conversionEntries.size()));

  const size_t count = listing.count();
  for (size_t i = 0; i < count; ++i) {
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
        ctx.op.PrintLine(name + " is not converted: it is not a file name of this area.");
        break;
      }
      // The area's own file under the new name is never packed into, replaced
      // or deleted. The host resolves names ignoring case, so this test does too.
      const std::string newName = name.substr(0, name.size() - source.extension.size()) + table.standardExtension;
      if (ctx.fs.FileExists(area.path + "\\" + newName)) {
        ctx.op.PrintLine(name + " is not converted: " + newName + " already exists.");
        break;
      }
      if (!ConvertArchive(ctx, table, area, source, name)) continue;
      entry.text = RenamedEntryText(entry, newName);
      entry.nameLength = newName.size();
      listing.modified = true;
      ++listing.changes.converted;
      break;
    }
  }
}

}  // namespace kestal
