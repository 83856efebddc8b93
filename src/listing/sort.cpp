#include "listing/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/dos_text.h"
#include "listing/listing_table.h"

namespace kestal {

namespace {

// The middle of a range, rounded to the nearest position with halves going to
// the even one (1..4 gives 2, 2..5 gives 4, 1..2 gives 2).
long MiddlePosition(long first, long last) {
  long sum = first + last;
  long half = sum / 2;
  if (sum % 2 != 0 && half % 2 != 0) ++half;
  return half;
}

// The sort stage works on views into the listing as read, never on copies of
// its lines: a line is an 8-byte big-endian prefix (compared first, so most
// comparisons never touch the line itself, which may lie anywhere in a large
// buffer) and a pointer and length into the buffer.
struct SortLine {
  uint64_t key;
  const char* text;
  size_t lengthAndMark;  // the top bit marks an entry line with continuation lines

  static constexpr size_t kMark = size_t{1} << (sizeof(size_t) * 8 - 1);
  size_t length() const { return lengthAndMark & ~kMark; }
  bool hasContinuations() const { return (lengthAndMark & kMark) != 0; }
  std::string_view view() const { return {text, length()}; }
};

SortLine MakeSortLine(std::string_view line) {
  unsigned char prefix[8] = {};
  std::memcpy(prefix, line.data(), std::min<size_t>(line.size(), 8));
  uint64_t key = 0;
  for (unsigned char byte : prefix) key = (key << 8) | byte;
  return {key, line.data(), line.size()};
}

// Plain unsigned byte order, a prefix before the longer string; equal lines
// keep their file order, so the result never depends on the sort's stability.
bool SortsBefore(const SortLine& a, const SortLine& b) {
  if (a.key != b.key) return a.key < b.key;
  size_t la = a.length();
  size_t lb = b.length();
  size_t skip = (la >= 8 && lb >= 8) ? 8 : 0;  // equal keys: those bytes agree
  size_t common = std::min(la, lb);
  if (common > skip) {
    int c = std::memcmp(a.text + skip, b.text + skip, common - skip);
    if (c != 0) return c < 0;
  }
  if (la != lb) return la < lb;
  return a.text < b.text;
}

// Collects output in large pieces so that the writer sees few calls.
class BufferedLines {
 public:
  explicit BufferedLines(FileWriter& out) : out_(out) { buffer_.reserve(kChunk + 4096); }
  void Line(std::string_view line) {
    buffer_.append(line);
    buffer_.append("\r\n");
    if (buffer_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) out_.Write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  FileWriter& out_;
  std::string buffer_;
};

// checkForAbort between lines, but only every few thousand of them: a listing
// of a million lines must not pay for a keyboard poll per line.
constexpr size_t kLinesPerAbortCheck = 4096;

void SortOneListing(ListingContext& ctx, const FileArea& area) {
  const std::string listingPath = ListingPath(area);
  ReadResult listing = ctx.fs.ReadFile(listingPath);
  if (!listing.ok) {
    ctx.op.Warn(listing.error.empty() ? "Cannot read " + listingPath : listing.error);
    return;
  }
  std::string_view data = DosLineScanner::StripEndMark(listing.data);
  DosLineScanner lines(data);
  std::string_view line;

  // The header block is copied through; a listing shorter than its header count
  // is all header.
  std::vector<std::string_view> header;
  size_t headerLines = static_cast<size_t>(HeaderBlockLimit(area.headerLines));
  while (header.size() < headerLines && lines.Next(line)) header.push_back(line);

  // Entry lines and blank lines are sorted; a continuation line rides with the
  // entry line above it (blank lines in between sort on their own), and those
  // above the first entry line keep their place at the top.
  std::vector<SortLine> sorted;
  sorted.reserve(static_cast<size_t>(std::count(data.begin() + static_cast<long>(lines.Position()), data.end(), '\n')) + 1);
  std::vector<std::string_view> leading;
  size_t lastEntry = SIZE_MAX;
  size_t seen = 0;
  while (lines.Next(line)) {
    if (++seen % kLinesPerAbortCheck == 0) ctx.op.checkForAbort();
    if (IsContinuationLine(line)) {
      if (lastEntry == SIZE_MAX) {
        leading.push_back(line);
      } else {
        sorted[lastEntry].lengthAndMark |= SortLine::kMark;
      }
      continue;
    }
    if (!IsBlankLine(line)) lastEntry = sorted.size();
    sorted.push_back(MakeSortLine(line));
  }
  std::sort(sorted.begin(), sorted.end(), SortsBefore);
  ctx.op.checkForAbort();

  std::string error;
  // A work file left over from an earlier run is simply overwritten.
  std::unique_ptr<FileWriter> work = ctx.fs.CreateFile(WorkFilePath(area), &error);
  if (!work) {
    ctx.op.Warn("Could not rewrite " + listingPath + " (" + error + "); the old listing is kept");
    return;
  }
  BufferedLines out(*work);
  for (std::string_view text : header) out.Line(text);
  for (std::string_view text : leading) out.Line(text);
  size_t written = 0;
  DosLineScanner following(data);
  for (const SortLine& entry : sorted) {
    if (++written % kLinesPerAbortCheck == 0) ctx.op.checkForAbort();
    out.Line(entry.view());
    if (!entry.hasContinuations()) continue;
    // Its continuation lines follow it in the file, possibly after blank lines
    // (which are sorted on their own), up to the next line that is neither.
    following.Seek(static_cast<size_t>(entry.text - data.data()) + entry.length());
    following.Next(line);  // the rest of the entry line: its line end
    while (following.Next(line)) {
      if (IsContinuationLine(line)) {
        out.Line(line);
      } else if (!IsBlankLine(line)) {
        break;
      }
    }
  }
  out.Flush();
  IoResult committed = work->Commit();
  work.reset();
  if (!committed) {
    ctx.op.Warn("Could not rewrite " + listingPath + " (" + committed.error + "); the old listing is kept");
    return;
  }
  IoResult replaced = ctx.fs.Rename(WorkFilePath(area), listingPath);
  if (!replaced) {
    ctx.fs.DeleteFile(WorkFilePath(area));
    ctx.op.Warn("Could not rewrite " + listingPath + " (" + replaced.error + "); the old listing is kept");
  }
}

}  // namespace

void QUICKSRT(int n, std::vector<std::string>& table) {
  if (n < 2) return;
  long count = std::min<long>(n, static_cast<long>(table.size()));
  if (count < 2) return;
  // Positions are 1-based as the slots are numbered; slot p is table[p - 1].
  auto at = [&table](long position) -> std::string& { return table[static_cast<size_t>(position - 1)]; };

  // The larger part waits on the stack and the loop goes on with the smaller,
  // so every pending range is at most half the one before: 64 entries are
  // more than any table can need.
  struct Range {
    long first;
    long last;
  };
  Range pending[64];
  int depth = 0;
  pending[depth++] = {1, count};
  while (depth > 0) {
    auto [first, last] = pending[--depth];
    while (first < last) {
      long i = first;
      long j = last;
      const std::string pivot = at(MiddlePosition(first, last));
      while (i <= j) {
        while (at(i) < pivot) ++i;
        while (at(j) > pivot) --j;
        if (i <= j) {
          std::swap(at(i), at(j));
          ++i;
          --j;
        }
      }
      if (j - first < last - i) {
        if (i < last) pending[depth++] = {i, last};
        last = j;
      } else {
        if (first < j) pending[depth++] = {first, j};
        first = i;
      }
    }
  }
}

void SortListings(ListingContext& ctx, const AreaTable& areas) {
  if (ctx.options.noSort) return;
  for (const FileArea& area : areas) {
    if (area.passedOver) continue;
    ctx.op.checkForAbort();
    ctx.op.ShowHeading("Sorting FILES.BBS in " + area.path);
    if (!ctx.fs.FileExists(ListingPath(area))) continue;
    SortOneListing(ctx, area);
  }
}

}  // namespace kestal
