#include "listing/sort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "listing/area_lock.h"
#include "listing/area_reach.h"
#include "listing/listing_file.h"
#include "listing/listing_table.h"
#include "listing/second_thread.h"
#include "host/dos_text.h"
#include "host/prefix_sort.h"

namespace kestal {

namespace {

// Below this many lines one thread sorts the table and writes the listing: a
// second one costs more to start than it saves.
constexpr size_t kTwoThreadsFrom = 1 << 16;

// The sorted listing's text is gathered in pieces of about this size: the
// writer sees few calls, and a piece is handed on while the next one fills.
constexpr size_t kPieceSize = 256 << 10;

// How many pieces may wait for the writer at once.
constexpr size_t kPiecesWaiting = 2;

class PieceBuilder {
 public:
  explicit PieceBuilder(const PieceSink& deliver) : deliver_(deliver) { piece_.reserve(kPieceSize + 64); }
  void Line(std::string_view line) {
    piece_.append(line);
    piece_.append("\r\n");
    // A line longer than a piece (a damaged listing) makes a piece of its own.
    if (piece_.size() >= kPieceSize) Hand();
  }
  void Finish() {
    if (!piece_.empty()) Hand();
  }

 private:
  void Hand() {
    deliver_(piece_);
    piece_.clear();
    piece_.reserve(kPieceSize + 64);
  }
  const PieceSink& deliver_;
  std::string piece_;
};

// CheckForAbort between lines, but only every few thousand of them: a listing
// of a million lines must not pay for a keyboard poll per line. (The writer
// looks between pieces.)
constexpr size_t kLinesPerAbortCheck = 4096;

// How many lines ahead the writer asks the memory for the lines it will copy:
// in sorted order they are gathered from all over the listing.
constexpr size_t kPrefetchAhead = 32;

// Writes what `gather` makes, piece by piece, looking for an abort between
// pieces. With `beside`, the pieces are gathered on a second thread (where one
// can be had) while this one writes.
void WritePieces(ListingContext& ctx, FileWriter& work, const std::function<void(const PieceSink&)>& gather,
                 bool beside) {
  std::optional<PiecePipeline> pipeline;
  if (beside) {
    try {
      pipeline.emplace(gather, kPiecesWaiting);
    } catch (const std::system_error&) {
      // No thread: gathered and written in turn.
    }
  }
  if (!pipeline) {
    PieceSink write = [&](std::string& piece) {
      ctx.op.CheckForAbort();
      work.Write(piece);
    };
    gather(write);
    return;
  }
  std::string piece;
  while (pipeline->Next(piece)) {
    ctx.op.CheckForAbort();
    work.Write(piece);
  }
}

// A listing as the sort reads it: the lines copied through as they stand and
// the slots that are sorted. The slots point into the listing's bytes and
// into `longLines`, which lives as long as they do.
struct ListingToSort {
  std::vector<std::string_view> header;
  std::vector<std::string_view> leading;  // continuation lines above the first entry line
  std::vector<SortSlot> slots;
  LongLines longLines;
};

// Reads the header block and the lines below it. `bytes` is the listing as
// read, `data` the same without its end-of-file mark: the scanners are given
// the bytes as read and strip the mark themselves (given `data`, they would
// take a Ctrl-Z of the last line for a second one).
void ReadListingToSort(ListingContext& ctx, const FileArea& area, std::string_view bytes, std::string_view data,
                       ListingToSort& out) {
  DosLineScanner lines(bytes);
  std::string_view line;

  // The header block is copied through; a listing shorter than its header count
  // is all header.
  size_t headerLines = static_cast<size_t>(HeaderBlockLimit(area.headerLines));
  while (out.header.size() < headerLines && lines.Next(line)) out.header.push_back(line);

  // Entry lines and blank lines are sorted; a continuation line rides with the
  // entry line above it (blank lines in between sort on their own), and those
  // above the first entry line keep their place at the top.
  // Room for lines of 32 bytes on average, which listings have and more (a name
  // and a description); counting the lines first would read a large listing
  // once more. Room beyond the lines is never touched, so it costs address
  // space only; a listing of shorter lines grows the table.
  std::vector<SortSlot>& sorted = out.slots;
  sorted.reserve((data.size() - lines.Position()) / 32 + 64);
  size_t lastEntry = SIZE_MAX;
  size_t seen = 0;
  ForEachLine(data, lines.Position(), [&](std::string_view entry) {
    if (++seen % kLinesPerAbortCheck == 0) ctx.op.CheckForAbort();
    if (IsContinuationLine(entry)) {
      if (lastEntry == SIZE_MAX) {
        out.leading.push_back(entry);
      } else {
        sorted[lastEntry].Mark();
      }
      return;
    }
    if (!IsBlankLine(entry)) lastEntry = sorted.size();
    sorted.emplace_back(entry, out.longLines);
  });
}

// Copies the continuation lines of `entry` (a line of `data`, the listing
// without its end mark) to `out`. They follow it in the file, possibly after
// blank lines (which are sorted on their own), up to the next line that is
// neither.
void CopyContinuationLines(DosLineScanner& following, std::string_view data, std::string_view entry,
                           PieceBuilder& out) {
  std::string_view next;
  following.Seek(static_cast<size_t>(entry.data() - data.data()) + entry.size());
  following.Next(next);  // the rest of the entry line: its line end
  while (following.Position() < data.size()) {
    // A line that starts with neither a blank nor its line end is the next
    // entry line, seen without reading it to its end.
    const char first = data[following.Position()];
    if (first != ' ' && first != '\t' && first != '\r' && first != '\n') break;
    following.Next(next);
    if (IsContinuationLine(next)) {
      out.Line(next);
    } else if (!IsBlankLine(next)) {
      break;
    }
  }
}

// The sorted listing: the header block, the lines above the first entry, then
// the sorted lines, each entry followed by its continuation lines.
void GatherSortedListing(const ListingToSort& listing, std::string_view bytes, std::string_view data,
                         const PieceSink& deliver) {
  PieceBuilder out(deliver);
  for (std::string_view text : listing.header) out.Line(text);
  for (std::string_view text : listing.leading) out.Line(text);
  const std::vector<SortSlot>& sorted = listing.slots;
  DosLineScanner following(bytes);
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + kPrefetchAhead < sorted.size()) {
      const std::string_view ahead = sorted[i + kPrefetchAhead].text();
      __builtin_prefetch(ahead.data());
      __builtin_prefetch(ahead.data() + ahead.size());
    }
    const SortSlot& entry = sorted[i];
    out.Line(entry.text());
    if (entry.marked()) CopyContinuationLines(following, data, entry.text(), out);
  }
  out.Finish();
}

// True when the sorted listing has replaced the old one.
bool SortOneListing(ListingContext& ctx, FileArea& area) {
  const std::string listingPath = ListingPath(area);
  ViewResult listing = ctx.fs.ViewFile(listingPath);
  if (!listing.view) {
    ctx.op.Warn(listing.error.empty() ? "Cannot read " + listingPath : listing.error);
    return false;
  }
  const std::string_view bytes = listing.view->bytes();
  const std::string_view data = DosLineScanner::StripEndMark(bytes);
  ListingToSort toSort;
  ReadListingToSort(ctx, area, bytes, data, toSort);
  QUICKSRT(toSort.slots);
  ctx.op.CheckForAbort();

  auto gather = [&](const PieceSink& deliver) { GatherSortedListing(toSort, bytes, data, deliver); };
  // The sorted lines are those read: a listing that another program has
  // changed meanwhile (a board adding an upload) is not replaced.
  return RewriteListing(
      ctx, area,
      [&](FileWriter& work) {
        WritePieces(ctx, work, gather, toSort.slots.size() >= kTwoThreadsFrom);
        return IoResult::Ok();
      },
      listing.view.get(), RewriteStage::kSort);
}

}  // namespace

SortSlot::SortSlot(std::string_view line, LongLines& longLines) : key_(PrefixKey(line)), word_(0) {
  uint64_t place = reinterpret_cast<uintptr_t>(line.data());
  uint64_t length = line.size();
  if (length >= kKept || place > kPlaceMask) {
    place = reinterpret_cast<uintptr_t>(longLines.Keep(line));
    length = kKept;
    if (place > kPlaceMask) throw std::length_error("a line's place does not fit a sort slot");
  }
  word_ = place | length << kLengthShift;
}

bool SortsBefore(const SortSlot& a, const SortSlot& b) {
  if (a.key_ != b.key_) return a.key_ < b.key_;
  const std::string_view ta = a.text();
  const std::string_view tb = b.text();
  if (int order = CompareFrom(ta, tb, 8); order != 0) return order < 0;
  return std::less<const char*>()(ta.data(), tb.data());
}

namespace {

// Function objects rather than functions, so that the sort's templates see
// through them.
constexpr auto KeyOf = [](const SortSlot& slot) { return slot.key(); };
constexpr auto Before = [](const SortSlot& a, const SortSlot& b) { return SortsBefore(a, b); };
// The lines of a run of equal keys lie anywhere in the listing: each is asked
// for a little before it is compared.
constexpr auto AskForLine = [](const SortSlot& slot) { __builtin_prefetch(slot.text().data() + 8); };

void SortTies(SortSlot* first, SortSlot* last) { SortPrefixTies(first, last, KeyOf, Before, AskForLine); }

}  // namespace

void QUICKSRT(std::span<SortSlot> table) {
  SortSlot* const first = table.data();
  SortSlot* const last = first + table.size();
  const size_t n = table.size();
  if (n < kTwoThreadsFrom) {
    PrefixSort(first, last, KeyOf, Before, AskForLine);
    return;
  }
  // A large table is spread once by the first key byte in which its keys
  // differ; the buckets are then independent (equal keys share every bucket),
  // and two threads sort about half of them each.
  const PrefixBuckets buckets = SpreadByFirstDifference(first, last, KeyOf);
  if (buckets.same) {
    SortTies(first, last);  // every key the same
    return;
  }
  const size_t* begins = buckets.begins;
  int split = 1;
  while (split < 255 && begins[split] < n / 2) ++split;
  auto sortBuckets = [&](int from, int to) {
    for (int b = from; b < to; ++b) {
      if (begins[b + 1] - begins[b] > 1) SortByPrefix(first + begins[b], first + begins[b + 1], KeyOf, buckets.depth + 1);
    }
    SortTies(first + begins[from], first + begins[to]);
  };
  Beside upper([&] { sortBuckets(split, 256); });
  sortBuckets(0, split);
  upper.Wait();
}

void SortListings(ListingContext& ctx, AreaTable& areas) {
  if (ctx.options.noSort) return;
  for (FileArea& area : areas) {
    if (area.passedOver) continue;
    if (ctx.position) ctx.position->area = nullptr;
    ctx.op.CheckForAbort();
    if (ctx.position) ctx.position->area = &area;
    ctx.op.ShowHeading("Sorting FILES.BBS in " + area.path);
    if (!ctx.fs.FileExists(ListingPath(area))) {
      // Named here when no earlier stage met the area (/S with /N).
      MeetArea(ctx.fs, ctx.op, ctx.Summary(), area);
      continue;
    }
    std::unique_ptr<DirectoryLock> hold = HoldArea(ctx.fs, ctx.op, area, AreaUse::kRewrite);
    if (!hold) continue;
    if (!ctx.fs.FileExists(ListingPath(area))) continue;
    if (SortOneListing(ctx, area)) ctx.Summary().Sorted(area);
  }
}

}  // namespace kestal
