#include "convert/archive_description.h"

#include <memory>
#include <optional>
#include <string_view>

#include "convert/archive_program.h"
#include "convert/member_check.h"
#include "host/archive_reader.h"
#include "host/ascii.h"
#include "host/command_runner.h"
#include "host/member_tree.h"
#include "listing/description_text.h"
#include "listing/listing_table.h"
#include "listing/shown_name.h"

namespace kestal {

namespace {

// The description files an archive may carry, the one taken first first.
constexpr std::string_view kDescriptionFiles[] = {"FILE_ID.DIZ", "DESC.SDI"};
constexpr int kNone = 2;

// Which description file a member is (its place in kDescriptionFiles), or
// kNone: only a member at the top counts.
int DescriptionFileOf(const std::string& memberPath) {
  const std::string path = NormalMemberPath(memberPath);
  for (int i = 0; i < kNone; ++i) {
    if (EqualsIgnoringCase(path, kDescriptionFiles[i])) return i;
  }
  return kNone;
}

// What an archive gave: the description file's bytes, or why it gives none
// (both empty: it carries no description file).
struct Taken {
  std::optional<std::string> bytes;
  std::string origin;
  std::string refused;
  // The archive program was recorded, not run (a dry run): what the archive
  // carries is not known.
  bool notRun = false;
};

Taken Refused(std::string why) { return {std::nullopt, "", std::move(why)}; }

std::string TooLarge(std::string_view origin) {
  return "its " + std::string(origin) + " holds more than " + std::to_string(kDescriptionFileLimit) + " bytes";
}

// A member that is one of the description files, as the archive lists it.
Taken CheckMember(const ArchiveMember& member, std::string_view origin) {
  Taken taken{std::nullopt, std::string(origin), ""};
  if (member.kind != MemberKind::kFile) {
    taken.refused = "its " + taken.origin + " is " + KindText(member.kind);
  } else if (member.encrypted) {
    taken.refused = "its " + taken.origin + " is encrypted";
  } else if (member.size > kDescriptionFileLimit) {
    taken.refused = TooLarge(origin);
  }
  return taken;
}

// The archive read in-process, member by member, without writing anything.
// FILE_ID.DIZ ends the reading; a DESC.SDI is kept while one may follow.
// Passing over a member may take long (a solid archive unpacks it): ESC is
// seen between members.
Taken ReadInProcess(Operator& op, ArchiveReader& reader) {
  Taken best;
  int bestRank = kNone;
  ArchiveMember member;
  while (reader.Next(&member)) {
    op.CheckForAbort();
    const int rank = DescriptionFileOf(member.path);
    if (rank >= bestRank || member.kind == MemberKind::kDirectory) continue;
    Taken taken = CheckMember(member, kDescriptionFiles[rank]);
    if (taken.refused.empty()) {
      std::string data;
      // One byte past the limit tells a member whose header gave no size.
      if (!reader.ReadData([&](std::string_view bytes) { data.append(bytes); }, kDescriptionFileLimit + 1)) break;
      if (data.size() > kDescriptionFileLimit) {
        taken.refused = TooLarge(taken.origin);
      } else {
        taken.bytes = std::move(data);
      }
    }
    best = std::move(taken);
    bestRank = rank;
    if (rank == 0) return best;
  }
  if (!reader.Error().empty()) return Refused("it is damaged (" + ShownHostName(reader.Error()) + ")");
  return best;
}

// Removes a work directory, after the run has left it.
struct RemovedAtEnd {
  WorkDirectory& work;
  ~RemovedAtEnd() {
    try {
      work.Remove();
    } catch (...) {
    }
  }
};

// The description file among what the archive program unpacked into the
// work directory.
Taken TakeUnpacked(ListingContext& ctx, const WorkDirectory& work, const Extraction& extraction) {
  if (extraction.status == kCommandNotRun) {
    Taken taken;
    taken.notRun = true;
    return taken;
  }
  if (extraction.status != 0) {
    return Refused("the archive program could not extract it (exit status " + std::to_string(extraction.status) + ")");
  }
  const TreeListing& unpacked = extraction.unpacked;
  if (!unpacked.ok) return Refused(unpacked.error);
  if (std::string why = WhyNotUnpackable(unpacked.members); !why.empty()) return Refused(why);
  const ArchiveMember* found = nullptr;
  int rank = kNone;
  for (const ArchiveMember& member : unpacked.members) {
    const int r = DescriptionFileOf(member.path);
    if (r < rank && member.kind != MemberKind::kDirectory) {
      found = &member;
      rank = r;
    }
  }
  if (found == nullptr) return {};
  Taken taken = CheckMember(*found, kDescriptionFiles[rank]);
  if (!taken.refused.empty()) return taken;
  ReadResult read = ctx.fs.ReadFileUpTo(work.HostPath() + "/" + found->path, kDescriptionFileLimit);
  if (read.tooLarge) return Refused(TooLarge(taken.origin));
  if (!read.ok) return Refused(read.error);
  taken.bytes = std::move(read.data);
  return taken;
}

// The archive unpacked by its type's extract command in a work directory of
// this reading's own, and the description file taken from what came out.
Taken ReadWithArchiveProgram(ListingContext& ctx, const ConversionEntry& entry, const std::string& archiveHost) {
  if (entry.extractCommand.find('%') == std::string::npos) {
    return Refused("the extract command of entry " + entry.extension + " has no \"%\"");
  }
  if (std::string trouble = WorkDirectoryTrouble(ctx.fs); !trouble.empty()) return Refused(trouble);
  WorkDirectoryResult made = ctx.fs.MakeWorkDirectory(kWorkDirectory);
  if (!made.directory) return Refused(made.error);
  WorkDirectory& work = *made.directory;
  RemovedAtEnd removed{work};
  Taken taken;
  UnpackOutcome unpacking = UnpackInWorkDirectory(ctx, work, entry.extractCommand, archiveHost,
                                                  [&](const Extraction& extraction) {
                                                    ctx.op.ShowStartBanner();
                                                    taken = TakeUnpacked(ctx, work, extraction);
                                                  });
  if (unpacking.status == UnpackOutcome::Status::kNotEntered) {
    return Refused("its work directory " + work.ShownName() + " cannot be entered");
  }
  if (unpacking.status == UnpackOutcome::Status::kNotEmptied) return Refused(unpacking.error);
  return taken;
}

}  // namespace

std::vector<FoundDescription> ArchiveDescriptions::Describe(ListingContext& ctx, const FileArea& area,
                                                            const std::string& name) {
  Operator& op = ctx.op;
  op.CheckForAbort();
  const std::string shown = area.path + "\\" + ShownName(name);
  std::optional<std::string> host = AbsoluteHostPath(ctx.fs, area.path + "\\" + name);
  if (!host) return {};

  ArchiveReader::Opened opened;
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::Open(*host, &opened);
  Taken taken;
  if (opened == ArchiveReader::Opened::kOk) {
    taken = ReadInProcess(op, *reader);
  } else if (opened == ArchiveReader::Opened::kFailed) {
    taken = Refused("it cannot be read (" + ShownHostName(reader->Error()) + ")");
  } else if (const ConversionEntry* entry = ExtractEntryFor(table_, name)) {
    reader.reset();
    taken = ReadWithArchiveProgram(ctx, *entry, *host);
  }
  if (taken.notRun) {
    op.PrintLine(shown + ": its description file is not known; only an archive program can unpack it.");
    ctx.Summary().Met(area, {ListingItem::Kind::kNotRead, ShownName(name)});
    return {};
  }
  // Not an archive, or one without a description file.
  if (!taken.refused.empty()) op.Warn(shown + " gives no description: " + taken.refused + ".");
  if (!taken.bytes) return {};

  DescriptionText text = CleanDescriptionText(*taken.bytes);
  if (text.lines.empty()) {
    op.PrintLine(shown + " gives no description: its " + taken.origin + " holds no text.");
    return {};
  }
  if (text.linesFound > text.lines.size()) {
    op.PrintLine(shown + ": " + taken.origin + " holds " + std::to_string(text.linesFound) + " lines; the first " +
                 std::to_string(text.lines.size()) + " are taken.");
  }
  if (text.linesShortened > 0) {
    op.PrintLine(shown + ": " + std::to_string(text.linesShortened) + " line" + (text.linesShortened > 1 ? "s" : "") +
                 " of " + taken.origin + " cut to " + std::to_string(kMaxDescriptionLength) + " characters.");
  }
  return {{std::move(text.lines), taken.origin}};
}

}  // namespace kestal
