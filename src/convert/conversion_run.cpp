#include "convert/conversion_run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "convert/archive_program.h"
#include "convert/member_check.h"
#include "host/archive_reader.h"
#include "host/command_runner.h"
#include "host/dos_text.h"
#include "host/member_tree.h"
#include "listing/shown_name.h"
#include "listing/unlisted.h"

namespace kestal {

namespace {

// A listed name that holds a path separator, a drive colon or a ".." component
// (or a byte no host file name can hold) names no file of its area: nothing is
// ever run, renamed or deleted for it. A name that is only the extension would
// leave a hidden archive behind, so it is passed over too.
bool NamesAreaArchive(std::string_view name, const std::string& extension) {
  if (name.size() <= extension.size()) return false;
  return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

// The name ends in the entry's extension (".ARJ", or ".7Z" with its two
// letters) and not in the standard one.
bool IsOfType(const ConversionTable& table, std::string_view name, const std::string& extension) {
  if (!HasExtension(name, extension)) return false;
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

enum class Outcome { kConverted, kKept, kAreaPassedOver };

// Anything but a real directory at the work directory's name is left alone.
bool RefuseWorkDirectory(ListingContext& ctx, const FileArea& area) {
  const std::string trouble = WorkDirectoryTrouble(ctx.fs);
  if (trouble.empty()) return false;
  ctx.op.Warn("Archives in " + area.path + " are not converted: " + trouble + ".");
  return true;
}

// A new archive that the create command is making: removed again unless it
// is kept (it then belongs to the area's conversions).
class NewArchiveInProgress {
 public:
  NewArchiveInProgress(FileSystem& fs, std::string host) : fs_(fs), host_(std::move(host)) {}
  ~NewArchiveInProgress() {
    if (!armed_) return;
    try {
      if (fs_.EntryAt(host_)) fs_.DeleteFile(host_);
    } catch (...) {
    }
  }
  NewArchiveInProgress(const NewArchiveInProgress&) = delete;
  NewArchiveInProgress& operator=(const NewArchiveInProgress&) = delete;
  // From now on what stands at the name is the create command's.
  void Arm() { armed_ = true; }
  void Keep() { armed_ = false; }

 private:
  FileSystem& fs_;
  std::string host_;
  bool armed_ = false;
};

// The new archive passes when the create command succeeded and left a file
// that is not empty and, where it can be read, holds what was unpacked;
// otherwise what it left is removed. Empty when it passes, else why not.
std::string CheckNewArchive(ListingContext& ctx, int status, const std::string& newHost, const std::string& newShown,
                            const std::vector<ArchiveMember>& unpacked) {
  std::optional<DirectoryEntry> made = ctx.fs.EntryAt(newHost);
  std::string why;
  if (status != 0) {
    why = "the archive program could not create " + newShown + " (exit status " + std::to_string(status) + ")";
  } else if (!made) {
    why = "the archive program made no " + newShown;
  } else if (made->kind != EntryKind::kRegular || made->size == 0) {
    why = "the archive program made an empty " + newShown;
  } else {
    // A standard type that cannot be read here is taken on the exit status.
    ArchiveListing holds = ReadArchiveMembers(newHost);
    if (holds.status == ArchiveListing::Status::kDamaged) {
      why = "the new archive " + newShown + " cannot be read (" + ShownHostName(holds.error) + ")";
    } else if (holds.status == ArchiveListing::Status::kRead) {
      const std::string difference = MemberDifference(unpacked, holds.members, false);
      if (!difference.empty()) {
        why = "the new archive " + newShown + " does not hold what was unpacked (" + difference + ")";
      }
    }
  }
  if (!why.empty() && made) {
    IoResult removed = ctx.fs.DeleteFile(newHost);
    if (!removed) ctx.op.Warn(removed.error);
  }
  return why;
}

// What the original holds, read in-process before anything is run: why it is
// not converted, or empty. `original` keeps the members for the comparison
// after unpacking (status kNotReadable: nothing to compare with).
std::string InspectOriginal(const std::string& oldHost, ArchiveListing& original) {
  original = ReadArchiveMembers(oldHost);
  if (original.status == ArchiveListing::Status::kDamaged) return "it is damaged (" + ShownHostName(original.error) + ")";
  if (original.status == ArchiveListing::Status::kRead) return WhyNotRepackable(original.members);
  return "";
}

// One listed archive on its way to the standard type: its names as the
// messages show them and its host paths.
struct ArchiveJob {
  std::string name;      // as listed
  std::string stem;      // the name without its old extension
  std::string oldShown;  // DOS paths, for the messages
  std::string newShown;
  std::string oldHost;
  std::string stemHost;  // the new archive's path without its extension
  std::string newHost;
};

// The job for the listed archive `name`, or none when there is nothing to
// convert (the operator is told why): the area is on an unmapped drive, or the
// entry's file is not there.
std::optional<ArchiveJob> PlanArchive(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                                      const ConversionEntry& source, const std::string& name) {
  ArchiveJob job;
  job.name = name;
  job.stem = name.substr(0, name.size() - source.extension.size());
  job.oldShown = area.path + "\\" + ShownName(name);
  job.newShown = area.path + "\\" + ShownName(job.stem + table.standardExtension);
  std::optional<std::string> areaHost = AbsoluteHostPath(ctx.fs, area.path);
  std::optional<std::string> oldHost = AbsoluteHostPath(ctx.fs, area.path + "\\" + name);
  if (!areaHost || !oldHost) {
    ctx.op.PrintLine(ShownName(name) + " is not converted: " + area.path + " is on an unmapped drive.");
    return std::nullopt;
  }
  // A dead entry kept in the listing: there is nothing to unpack.
  if (!ctx.fs.FileExists(*oldHost)) {
    ctx.op.PrintLine(ShownName(name) + " is not converted: the file is not in " + area.path + ".");
    return std::nullopt;
  }
  job.oldHost = *oldHost;
  job.stemHost = *areaHost + "/" + job.stem;
  job.newHost = job.stemHost + table.standardExtension;
  return job;
}

// Why what an archive unpacked into is not packed again, or empty: members
// that are not plain files and folders, or anything but what the original
// holds (where it could be read).
std::string WhyNotRepacked(const TreeListing& unpacked, const ArchiveListing& original) {
  std::string refused = unpacked.ok ? WhyNotRepackable(unpacked.members) : unpacked.error;
  if (refused.empty() && original.status == ArchiveListing::Status::kRead) {
    const std::string difference = MemberDifference(original.members, unpacked.members, true);
    if (!difference.empty()) refused = "the unpacked files differ from it (" + difference + ")";
  }
  return refused;
}

// In the work directory, once the archive's extract command has run: checks
// what came out and packs it again as the standard type. An archive that did
// not unpack cleanly (a damaged one often yields part of its files) is not
// repacked: the new archive would lack files.
Outcome Repack(ListingContext& ctx, const ConversionTable& table, const FileArea& area, const ArchiveJob& job,
               const ArchiveListing& original, const Extraction& extraction, AreaConversions& conversions) {
  const ConversionEntry& standard = table.conversionEntries[table.standardEntry - 1];
  const int extracted = extraction.status;
  ConvertedArchive converted{area.path, job.name, job.stem + table.standardExtension, job.oldHost, job.newHost, false};
  if (extracted == kCommandNotRun) {
    // The commands are recorded, not run (a dry run): nothing came out to
    // check, and no new archive is made. The archive counts as converted, as
    // a run whose programs succeed leaves it, so that what follows from it
    // (the entry's new name, the old archive's deletion) is reported too.
    std::string createCommand = BuildCommand(standard.createCommand, QuoteForShell(job.stemHost));
    ShowArchiveCommand(ctx.op, createCommand);
    ctx.op.RunCommand(createCommand);
    ctx.op.ShowStartBanner();
    ctx.op.PrintLine("Would convert " + job.oldShown + " to " + ShownName(converted.newName) +
                     ", if the archive programs succeed.");
    conversions.Made(std::move(converted));
    return Outcome::kConverted;
  }

  std::string refused;
  const TreeListing& unpacked = extraction.unpacked;
  int created = -1;
  NewArchiveInProgress making(ctx.fs, job.newHost);
  if (extracted == 0) {
    refused = WhyNotRepacked(unpacked, original);
    if (refused.empty()) {
      conversions.WillMake(converted);
      std::string createCommand = BuildCommand(standard.createCommand, QuoteForShell(job.stemHost));
      ShowArchiveCommand(ctx.op, createCommand);
      making.Arm();
      created = ctx.op.RunCommand(createCommand);
      ctx.op.CheckForAbort();
    }
  }

  ctx.op.ShowStartBanner();
  if (extracted != 0) {
    ctx.op.Warn("The archive program could not extract " + job.oldShown + " (exit status " +
                std::to_string(extracted) + "); it is kept as it is.");
  } else if (refused.empty()) {
    refused = CheckNewArchive(ctx, created, job.newHost, job.newShown, unpacked.members);
  }
  if (extracted == 0 && !refused.empty()) ctx.op.Warn(job.oldShown + " is not converted: " + refused + ".");
  if (extracted != 0 || !refused.empty()) return Outcome::kKept;
  making.Keep();
  conversions.Made(std::move(converted));
  return Outcome::kConverted;
}

// Repacks one listed archive whose new name is still free. The old archive
// stays; on kConverted both exist and the archive has joined `conversions`.
Outcome ConvertArchive(ListingContext& ctx, const ConversionTable& table, const FileArea& area,
                       const ConversionEntry& source, const std::string& name, AreaConversions& conversions) {
  std::optional<ArchiveJob> job = PlanArchive(ctx, table, area, source, name);
  if (!job) return Outcome::kKept;
  ArchiveListing original;
  if (std::string refused = InspectOriginal(job->oldHost, original); !refused.empty()) {
    ctx.op.Warn(job->oldShown + " is not converted: " + refused + ".");
    return Outcome::kKept;
  }

  if (RefuseWorkDirectory(ctx, area)) return Outcome::kAreaPassedOver;
  WorkDirectory* work = conversions.Work();
  Outcome outcome = Outcome::kKept;
  UnpackOutcome unpacking{UnpackOutcome::Status::kNotEntered, ""};
  if (work != nullptr) {
    unpacking = UnpackInWorkDirectory(ctx, *work, source.extractCommand, job->oldHost,
                                      [&](const Extraction& extraction) {
                                        outcome = Repack(ctx, table, area, *job, original, extraction, conversions);
                                      });
  }
  if (unpacking.status == UnpackOutcome::Status::kNotEntered) {
    if (RefuseWorkDirectory(ctx, area)) return Outcome::kAreaPassedOver;
    ctx.op.AbortRun();
  }
  if (unpacking.status == UnpackOutcome::Status::kNotEmptied) {
    ctx.op.Warn(unpacking.error);
    ctx.op.PrintLine(ShownName(name) + " is not converted: " + work->ShownName() + " cannot be emptied.");
  }
  return outcome;
}

// The records of a work directory: one line for each new archive a run was
// about to make, its fields in hexadecimal (host paths may hold any byte).
constexpr std::string_view kNewArchiveRecord = "NEW";

std::string Hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    text += static_cast<char>(high * 16 + low);
  }
  return text;
}

std::string RecordLine(const ConvertedArchive& archive) {
  std::string line(kNewArchiveRecord);
  for (const std::string* field : {&archive.areaPath, &archive.oldName, &archive.newName, &archive.oldHost,
                                   &archive.newHost}) {
    line += ' ' + Hex(*field);
  }
  return line;
}

std::optional<ConvertedArchive> ParseRecord(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = line.find(' ', start)) != std::string::npos; start = end + 1) {
    fields.push_back(line.substr(start, end - start));
  }
  fields.push_back(line.substr(start));
  if (fields.size() != 6 || fields[0] != kNewArchiveRecord) return std::nullopt;
  ConvertedArchive archive;
  std::string* targets[] = {&archive.areaPath, &archive.oldName, &archive.newName, &archive.oldHost, &archive.newHost};
  for (size_t i = 0; i < 5; ++i) {
    std::optional<std::string> text = FromHex(fields[i + 1]);
    if (!text) return std::nullopt;
    *targets[i] = std::move(*text);
  }
  return archive;
}

// Whether a line of the listing at `listing` (a host path) names `name`.
// Header lines count too: where in doubt, a file is kept.
struct ListedNames {
  bool old = false;
  bool made = false;
};

std::optional<ListedNames> ReadListedNames(FileSystem& fs, const std::string& listing, const ConvertedArchive& archive) {
  ReadResult read = fs.ReadFile(listing);
  if (!read.ok) return std::nullopt;
  ListedNames names;
  DosLineScanner lines(read.data);
  std::string_view line;
  while (lines.Next(line)) {
    const std::string_view name = line.substr(0, NameFieldLength(line));
    if (name == archive.oldName) names.old = true;
    if (name == archive.newName) names.made = true;
  }
  return names;
}

// Puts right one archive that a killed run was converting; false when its
// area was held by another run for too long (the record then stays).
bool ClearLeftoverArchive(ListingContext& ctx, const ConvertedArchive& archive) {
  // Another killed run's archiver is still making an archive of that name.
  if (IsUnfinishedArchive(ctx, archive.newHost)) return true;
  const size_t slash = archive.oldHost.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string areaHost = archive.oldHost.substr(0, slash);
  bool told = false;
  LockResult held = ctx.fs.LockDirectories({areaHost}, [&] {
    if (!told) ctx.op.PrintLine("Another run of Kestal is working on " + archive.areaPath + " - waiting for it...");
    told = true;
    ctx.op.CheckForAbort();
  });
  if (!held.lock) return false;
  std::optional<ListedNames> listed = ReadListedNames(ctx.fs, areaHost + "/FILES.BBS", archive);
  if (!listed) return true;
  const bool oldThere = ctx.fs.FileExists(archive.oldHost);
  std::optional<DirectoryEntry> made = ctx.fs.EntryAt(archive.newHost);
  const bool madeThere = made && made->kind == EntryKind::kRegular;
  const std::string oldShown = archive.areaPath + "\\" + ShownName(archive.oldName);
  const std::string newShown = archive.areaPath + "\\" + ShownName(archive.newName);
  std::string removedHost, line;
  if (madeThere && !listed->made && oldThere && listed->old) {
    removedHost = archive.newHost;
    line = newShown + " is removed: a run that was stopped made it from " + ShownName(archive.oldName) +
           ", which is still listed.";
  } else if (oldThere && !listed->old && madeThere && listed->made) {
    removedHost = archive.oldHost;
    line = oldShown + " is removed: a run that was stopped had converted it to " + ShownName(archive.newName) +
           ", which the listing names.";
  }
  if (removedHost.empty()) return true;
  IoResult removed = ctx.fs.DeleteFile(removedHost);
  if (removed) {
    ctx.op.PrintLine(line);
  } else {
    ctx.op.Warn(removed.error);
  }
  return true;
}

// Where the conversions make their work directories: the board directory that
// the entry check returns to, else the directory the run started in.
std::string WorkParentOfBoard(ListingContext& ctx) {
  if (ctx.boardDirectory.size() >= 3 && ctx.fs.DirectoryExists(ctx.boardDirectory)) {
    return ctx.boardDirectory + "\\" + kWorkDirectory;
  }
  if (ctx.startDirectory.empty()) return kWorkDirectory;
  return ctx.startDirectory + "/" + kWorkDirectory;
}

}  // namespace

AreaConversions::~AreaConversions() {
  if (finished_) return;
  // The run is ending on the way (a stop, a lost caller, an abort): nothing
  // may be said now, only put right.
  try {
    for (size_t i = handled_; i < archives_.size(); ++i) {
      const ConvertedArchive& archive = archives_[i];
      if (!listingWritten_) {
        ctx_.fs.DeleteFile(archive.newHost);
      } else if (!archive.oldStillListed) {
        ctx_.fs.DeleteFile(archive.oldHost);
      }
    }
    RemoveWork();
  } catch (...) {
  }
}

WorkDirectory* AreaConversions::Work() {
  if (work_) return work_.get();
  WorkDirectoryResult made = ctx_.fs.MakeWorkDirectory(kWorkDirectory);
  if (!made.directory) {
    ctx_.op.Warn(made.error);
    return nullptr;
  }
  work_ = std::move(made.directory);
  return work_.get();
}

void AreaConversions::WillMake(const ConvertedArchive& archive) {
  if (!work_) return;
  IoResult recorded = work_->Record(RecordLine(archive));
  if (!recorded) ctx_.op.Warn(recorded.error);
}

void AreaConversions::RemoveWork() {
  if (!work_) return;
  std::unique_ptr<WorkDirectory> work = std::move(work_);
  work->Remove();
}

void AreaConversions::Finish(bool listingWritten) {
  listingWritten_ = listingWritten;
  for (; handled_ < archives_.size(); ++handled_) {
    const ConvertedArchive& archive = archives_[handled_];
    const std::string oldShown = archive.areaPath + "\\" + ShownName(archive.oldName);
    if (listingWritten && archive.oldStillListed) {
      ctx_.op.PrintLine(oldShown + " is kept: another entry of the listing names it.");
    } else if (listingWritten) {
      IoResult deleted = ctx_.fs.DeleteFile(archive.oldHost);
      if (!deleted) ctx_.op.Warn(deleted.error);
    } else {
      // The listing on disk still names the old archive. The new one would be
      // an unlisted file beside it, and its name would keep the old archive
      // from ever being converted.
      IoResult removed = ctx_.fs.DeleteFile(archive.newHost);
      ctx_.op.Warn(oldShown + " is kept as it was: the listing could not be written, so " +
                   ShownName(archive.newName) + " is removed.");
      if (!removed) ctx_.op.Warn(removed.error);
    }
  }
  RemoveWork();
  finished_ = true;
}

namespace {

// An old archive that another entry still names (a name listed twice) keeps
// its file, so that no entry is left without one. `from`: the first of the
// area's conversions.
void MarkArchivesStillListed(const ListingTable& listing, AreaConversions& conversions, size_t from) {
  ConvertedArchives& converted = conversions.MutableArchives();
  for (size_t a = from; a < converted.size(); ++a) {
    for (const ListingEntry& entry : listing.entries) {
      if (!entry.removed && entry.NameField() == converted[a].oldName) converted[a].oldStillListed = true;
    }
  }
}

}  // namespace

void ConvertArea(ListingContext& ctx, const ConversionTable& table, const FileArea& area, ListingTable& listing,
                 AreaConversions& conversions) {
  if (area.passedOver) return;
  ctx.op.ShowHeading("Checking for archives to convert in " + area.path);
  if (!table.fault.empty() || table.standardEntry < 1 ||
      static_cast<size_t>(table.standardEntry) > table.conversionEntries.size()) {
    return;
  }
  const int entryCount = std::min<int>(table.entryCount, static_cast<int>(table.conversionEntries.size()));

  const size_t count = listing.count();
  const size_t before = conversions.Archives().size();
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
      if (!NamesAreaArchive(name, source.extension)) {
        ctx.op.PrintLine(ShownName(name) + " is not converted: it is not a file name of this area.");
        break;
      }
      // The area's own file under the new name is never packed into, replaced
      // or deleted. The host resolves names ignoring case, so this test does too.
      const std::string newName = name.substr(0, name.size() - source.extension.size()) + table.standardExtension;
      if (IsUnfinishedArchive(ctx, area.path + "\\" + newName)) {
        ctx.op.PrintLine(ShownName(name) + " is not converted: a run that was stopped was making " +
                         ShownName(newName) + ", and an archiver it started is still running.");
        break;
      }
      if (ctx.fs.FileExists(area.path + "\\" + newName)) {
        ctx.op.PrintLine(ShownName(name) + " is not converted: " + ShownName(newName) + " already exists.");
        break;
      }
      ctx.op.CheckForAbort();
      Outcome outcome = ConvertArchive(ctx, table, area, source, name, conversions);
      if (outcome == Outcome::kAreaPassedOver) passedOver = true;
      if (outcome != Outcome::kConverted) continue;
      listing.SetText(i, RenamedEntryText(entry, newName));
      listing.modified = true;
      listing.changes.Add({ListingItem::Kind::kConverted, ShownName(name), ShownName(newName)});
      break;
    }
  }
  MarkArchivesStillListed(listing, conversions, before);
}

void RemoveLeftoverConversions(ListingContext& ctx) {
  const std::string parent = WorkParentOfBoard(ctx);
  LeftoverWork found = ctx.fs.TakeLeftoverWorkDirectories(parent);
  // A killed run's archiver that still runs holds its work directory: what
  // it is making stays out of this run's way until it has ended.
  for (const std::string& line : found.busyRecords) {
    if (std::optional<ConvertedArchive> archive = ParseRecord(line)) ctx.unfinishedArchives.push_back(archive->newHost);
  }
  std::vector<std::unique_ptr<WorkDirectory>>& leftovers = found.taken;
  // A run killed as it removed the parent leaves it empty; one that another
  // run uses keeps it.
  if (leftovers.empty() && ctx.fs.DirectoryExists(parent)) ctx.fs.RemoveDirectory(parent);
  for (std::unique_ptr<WorkDirectory>& leftover : leftovers) {
    bool keep = false;
    for (const std::string& line : leftover->Records()) {
      std::optional<ConvertedArchive> archive = ParseRecord(line);
      if (archive && !ClearLeftoverArchive(ctx, *archive)) keep = true;
    }
    if (keep) continue;  // another run kept the area: a later run finishes this
    IoResult removed = leftover->Remove();
    if (removed) {
      ctx.op.PrintLine("The work directory " + leftover->ShownName() + " that a stopped run left is removed.");
    } else {
      ctx.op.Warn(removed.error);
    }
  }
}

}  // namespace kestal
