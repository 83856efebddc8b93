#include "listing/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/dos_text.h"
#include "listing/area_lock.h"
#include "listing/area_reach.h"
#include "listing/listing_file.h"
#include "listing/listing_table.h"

namespace kestal {

namespace {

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

// True when the sorted listing has replaced the old one.
bool SortOneListing(ListingContext& ctx, const FileArea& area) {
  const std::string listingPath = ListingPath(area);
  ReadResult listing = ctx.fs.ReadFile(listingPath);
  if (!listing.ok) {
    ctx.op.Warn(listing.error.empty() ? "Cannot read " + listingPath : listing.error);
    return false;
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
  std::vector<SortSlot> sorted;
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
        sorted[lastEntry].Mark();
      }
      continue;
    }
    if (!IsBlankLine(line)) lastEntry = sorted.size();
    sorted.emplace_back(line);
  }
  QUICKSRT(sorted);
  ctx.op.checkForAbort();

  return RewriteListing(ctx, area, [&](FileWriter& work) {
    BufferedLines out(work);
    for (std::string_view text : header) out.Line(text);
    for (std::string_view text : leading) out.Line(text);
    size_t written = 0;
    DosLineScanner following(data);
    for (const SortSlot& entry : sorted) {
      if (++written % kLinesPerAbortCheck == 0) ctx.op.checkForAbort();
      out.Line(entry.text());
      if (!entry.marked()) continue;
      // Its continuation lines follow it in the file, possibly after blank lines
      // (which are sorted on their own), up to the next line that is neither.
      following.Seek(static_cast<size_t>(entry.text().data() - data.data()) + entry.text().size());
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
  });
}

}  // namespace

SortSlot::SortSlot(std::string_view line) : key_(0), text_(line.data()), lengthAndMark_(line.size()) {
  unsigned char prefix[8] = {};
  std::memcpy(prefix, line.data(), std::min<size_t>(line.size(), 8));
  for (unsigned char byte : prefix) key_ = (key_ << 8) | byte;
}

bool SortsBefore(const SortSlot& a, const SortSlot& b) {
  if (a.key_ != b.key_) return a.key_ < b.key_;
  size_t la = a.length();
  size_t lb = b.length();
  size_t skip = (la >= 8 && lb >= 8) ? 8 : 0;  // equal keys: those bytes agree
  size_t common = std::min(la, lb);
  if (common > skip) {
    int c = std::memcmp(a.text_ + skip, b.text_ + skip, common - skip);
    if (c != 0) return c < 0;
  }
  if (la != lb) return la < lb;
  return std::less<const char*>()(a.text_, b.text_);
}

void QUICKSRT(std::span<SortSlot> table) { std::sort(table.begin(), table.end(), SortsBefore); }

void SortListings(ListingContext& ctx, AreaTable& areas) {
  if (ctx.options.noSort) return;
  for (FileArea& area : areas) {
    if (area.passedOver) continue;
    ctx.op.checkForAbort();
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
