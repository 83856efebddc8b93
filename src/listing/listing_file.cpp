#include "listing/listing_file.h"

#include <optional>
#include <string_view>

#include "host/clock.h"
#include "host/dos_text.h"

namespace kestal {

namespace {

std::string RewriteFailure(const FileArea& area, const std::string& error) {
  return "Could not rewrite " + ListingPath(area) + " (" + error + "); the old listing is kept";
}

// A program that opened the listing just before it was replaced (a board
// appending an upload's line) may write into the file that the rename took
// the name from. Whatever it adds there goes at the end of the new listing,
// as if it had come a moment later. `openers` is what holding other programs
// off the old listing over the rename saw. When one had it open, or waited to
// open it, the old listing is watched until no other program has it open
// (its last write is done then), up to a bound for a program that keeps it
// open. When none did, nobody can write there any more, and one look is
// enough. When nobody could be held off: after a look that found something,
// a short pause and another look, a few times; a look that finds nothing
// costs no pause, so a rewrite that no program met waits for nothing.
void KeepLateAppends(ListingContext& ctx, const FileArea& area, const ListingFiles& files, const FileView& replaced,
                     OtherOpeners openers) {
  constexpr int kLooks = 3;
  constexpr long long kPauseMilliseconds = 5;
  constexpr long long kWatchMilliseconds = 2000;
  size_t taken = replaced.bytes().size();
  enum class Look { kNothing, kFound, kFailed };
  const auto look = [&]() {
    const std::optional<std::string> added = replaced.BytesFrom(taken);
    if (!added) {
      ctx.op.Warn(ListingPath(area) + " was cut short by another program as it was replaced; what it wrote is not "
                  "in the new listing");
      return Look::kFailed;
    }
    if (added->empty()) return Look::kNothing;
    if (IoResult kept = ctx.fs.AppendToFile(files.listing, *added); !kept) {
      ctx.op.Warn(kept.error);
      return Look::kFailed;
    }
    taken += added->size();
    return Look::kFound;
  };
  if (openers == OtherOpeners::kSome) {
    const long long until = MonotonicMilliseconds() + kWatchMilliseconds;
    for (;;) {
      // Asked before the look: a program that has closed the file has
      // written all it will.
      const bool last = !replaced.OpenElsewhere() || MonotonicMilliseconds() >= until;
      if (look() == Look::kFailed || last) return;
      SleepMilliseconds(kPauseMilliseconds);
    }
  }
  for (int i = 0; i < kLooks; ++i) {
    if (i > 0) SleepMilliseconds(kPauseMilliseconds);
    if (look() != Look::kFound) return;
  }
}

std::string ChangedMeanwhile(const FileArea& area, RewriteStage stage) {
  return ListingPath(area) + " was changed by another program while it was " +
         (stage == RewriteStage::kCheck ? "checked" : "sorted") +
         "; it is left as that program wrote it, and the next run " +
         (stage == RewriteStage::kCheck ? "checks it again" : "sorts it");
}

}  // namespace

void CountHeaderLines(ListingContext& ctx, FileArea& area, std::string_view listing) {
  int wanted = HeaderBlockLimit(area.headerLines);
  std::vector<std::string_view> header;
  DosLineScanner lines(listing);
  std::string_view line;
  while (static_cast<int>(header.size()) < wanted && lines.Next(line)) header.push_back(line);
  int count = static_cast<int>(header.size());
  // Every header line is tried, not only a trailing run; the bare name is looked
  // up relative to the current directory.
  for (auto it = header.rbegin(); it != header.rend(); ++it) {
    // A header line that names a file is really an entry that slipped into the
    // header block.
    std::string name = LeadingFileName(*it);
    if (!name.empty() && ctx.fs.FileExists(name)) --count;
  }
  area.headerLines = count < 0 ? 0 : count;
}

std::string ListingReadFailure(const FileArea& area, const ViewResult& listing) {
  return listing.error.empty() ? "Cannot read " + ListingPath(area) : listing.error;
}

void ReadListing(ListingContext& ctx, const FileArea& area, std::unique_ptr<FileView> read, ListingTable& table) {
  table.Clear();
  const std::string_view listing = table.HoldSource(std::move(read));
  size_t headerLines = static_cast<size_t>(HeaderBlockLimit(area.headerLines));
  DosLineScanner lines(listing);
  std::string_view line;
  while (table.header.size() < headerLines && lines.Next(line)) table.header.emplace_back(line);
  // Room for every line at once: a large listing is not copied as it grows.
  table.entries.reserve(DosLineScanner::CountBound(listing.substr(lines.Position())));
  while (lines.Next(line)) {
    ListingEntry& entry = table.entries.emplace_back();
    entry.text = line;
    entry.nameLength = NameFieldLength(line);
  }
  table.modified = false;
  ctx.op.CheckForAbort();
}

bool LocateListing(FileSystem& fs, const FileArea& area, ListingFiles& files, std::string* error) {
  PathResult target = fs.LinkTarget(ListingPath(area));
  if (!target.ok) {
    if (error) *error = target.error;
    return false;
  }
  files.listing = target.path;
  if (files.listing == ListingPath(area)) {
    files.directory = area.path;
    files.workFile = WorkFilePath(area);
    return true;
  }
  // The target is a host path as the file system gave it: "/" separates.
  size_t slash = files.listing.rfind('/');
  files.directory = slash == 0 ? "/" : files.listing.substr(0, slash);
  files.workFile = files.listing.substr(0, slash + 1) + kWorkFileName;
  return true;
}

IoResult ReplaceListing(ListingContext& ctx, const ListingFiles& files) {
  // One atomic rename: FILES.BBS is never missing, not even for an instant.
  return ctx.fs.Rename(files.workFile, files.listing);
}

bool RewriteListing(ListingContext& ctx, FileArea& area, const std::function<IoResult(FileWriter&)>& write,
                    const FileView* readFrom, RewriteStage stage) {
  ListingFiles files;
  std::string error;
  if (!LocateListing(ctx.fs, area, files, &error)) {
    ctx.op.Warn(RewriteFailure(area, error));
    return false;
  }
  std::unique_ptr<FileWriter> work = ctx.fs.CreateWorkFile(files.workFile, files.listing, &error);
  if (!work) {
    ctx.op.Warn(RewriteFailure(area, error));
    return false;
  }
  IoResult written = write(*work);
  if (written) written = work->Commit();
  work.reset();
  if (!written) {
    ctx.op.Warn(RewriteFailure(area, written.error));
    return false;
  }
  // Looked at as late as can be, once the new listing is on the disk: another
  // program (a board adding an upload's line) may have changed the listing
  // since it was read, and that change would be lost. Other programs are held
  // off opening it from this look until the new listing has its name, so that
  // what they add from now on either goes into the new listing or is known to
  // be on its way into the old one, for KeepLateAppends.
  std::unique_ptr<OpenersHeldOff> held = readFrom ? readFrom->HoldOffOpeners() : nullptr;
  if (readFrom && !readFrom->Unchanged()) {
    held.reset();
    ctx.fs.DeleteFile(files.workFile);
    ctx.op.Warn(ChangedMeanwhile(area, stage));
    return false;
  }
  IoResult replaced = ReplaceListing(ctx, files);
  const OtherOpeners openers = held ? held->Release() : OtherOpeners::kUnknown;
  if (!replaced) {
    ctx.fs.DeleteFile(files.workFile);
    ctx.op.Warn(RewriteFailure(area, replaced.error));
    return false;
  }
  if (readFrom) KeepLateAppends(ctx, area, files, *readFrom, openers);
  return true;
}

bool WriteBackListing(ListingContext& ctx, FileArea& area, const ListingTable& table) {
  if (!table.modified) return true;
  return RewriteListing(
      ctx, area,
      [&](FileWriter& work) {
        for (const std::string& line : table.header) work.WriteLine(line);
        for (const ListingEntry& entry : table.entries) {
          if (!entry.removed) work.WriteLine(entry.text);
        }
        return IoResult::Ok();
      },
      table.source(), RewriteStage::kCheck);
}

void CreateListing(ListingContext& ctx, FileArea& area) {
  int count = HeaderBlockLimit(area.headerLines);
  std::vector<std::string> typed;
  for (int i = 1; i <= count; ++i) {
    ctx.op.CheckForAbort();
    // Both modes show the same three lines; the operator knows how to clear
    // and read in each.
    ctx.op.ClearScreen();
    ctx.op.Print("There are " + std::to_string(count) + " header lines");
    ctx.op.NewLines(2);
    ctx.op.Print("Line # " + std::to_string(i));
    ctx.op.NewLines(1);
    typed.push_back(ctx.op.ReadLine(80));
  }
  if (count > 0) ctx.op.CheckForAbort();
  std::string error;
  std::unique_ptr<FileWriter> listing = ctx.fs.CreateFile(ListingPath(area), &error);
  // The abort screen says only "Subdirectory not found": the line before it
  // names the directory and the real reason.
  if (!listing) {
    ctx.op.Warn(error);
    ctx.op.AbortRun();
  }
  for (const std::string& line : typed) listing->WriteLine(line);
  if (IoResult written = listing->Commit(); !written) {
    ctx.op.Warn(written.error);
    ctx.op.AbortRun();
  }
  ctx.Summary().Created(area);
}

}  // namespace kestal
