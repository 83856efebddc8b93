#include "listing/sort.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "host/dos_text.h"
#include "listing/area_lock.h"
#include "listing/area_reach.h"
#include "listing/listing_file.h"
#include "listing/listing_table.h"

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

// Hands each filled piece to `deliver`, which may keep its bytes by swapping
// in another string (cleared, its room kept).
using PieceSink = std::function<void(std::string& piece)>;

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

// Runs `gather` on a thread of its own, which fills pieces, while the caller
// takes them in order with Next and writes them. At most kPiecesWaiting
// filled pieces wait, so the memory used stays small. When the caller stops
// early (its run ends with an exception), the gathering thread is stopped and
// joined before anything it reads goes away.
class PiecePipeline {
 public:
  explicit PiecePipeline(std::function<void(const PieceSink&)> gather) : gather_(std::move(gather)) {
    thread_ = std::thread([this] { Produce(); });
  }
  ~PiecePipeline() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    room_.notify_one();
    thread_.join();
  }
  PiecePipeline(const PiecePipeline&) = delete;
  PiecePipeline& operator=(const PiecePipeline&) = delete;

  // Swaps the next filled piece into `piece` (giving the string that was there
  // back for reuse); false when every piece has been taken. A failure of the
  // gathering thread comes out here.
  bool Next(std::string& piece) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (piece.capacity() != 0) {
      piece.clear();
      spare_.push_back(std::move(piece));
      piece = std::string();
    }
    // Each side wakes the other only when it waits: a wake-up costs a system
    // call, and most of the time the other side is busy.
    writerWaits_ = true;
    filled_.wait(hold, [this] { return !waiting_.empty() || done_; });
    writerWaits_ = false;
    if (waiting_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    piece = std::move(waiting_.front());
    waiting_.pop_front();
    if (gathererWaits_) room_.notify_one();
    return true;
  }

 private:
  struct Stopped {};

  void Produce() {
    PieceSink deliver = [this](std::string& piece) {
      std::unique_lock<std::mutex> hold(mutex_);
      gathererWaits_ = true;
      room_.wait(hold, [this] { return waiting_.size() < kPiecesWaiting || stopping_; });
      gathererWaits_ = false;
      if (stopping_) throw Stopped{};
      waiting_.push_back(std::move(piece));
      piece = std::string();
      if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
      }
      if (writerWaits_) filled_.notify_one();
    };
    try {
      gather_(deliver);
    } catch (const Stopped&) {
    } catch (...) {
      std::lock_guard<std::mutex> hold(mutex_);
      failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
    filled_.notify_one();
  }

  std::function<void(const PieceSink&)> gather_;
  std::mutex mutex_;
  std::condition_variable filled_;  // a piece waits, or the gathering is done
  std::condition_variable room_;    // a piece may be added, or the writer stopped
  std::deque<std::string> waiting_;
  std::vector<std::string> spare_;
  bool writerWaits_ = false;
  bool gathererWaits_ = false;
  bool stopping_ = false;
  bool done_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

// CheckForAbort between lines, but only every few thousand of them: a listing
// of a million lines must not pay for a keyboard poll per line. (The writer
// looks between pieces.)
constexpr size_t kLinesPerAbortCheck = 4096;

// How many lines ahead the writer asks the memory for the lines it will copy:
// in sorted order they are gathered from all over the listing.
constexpr size_t kPrefetchAhead = 32;

bool KeyBefore(const SortSlot& a, const SortSlot& b) { return a.key() < b.key(); }

template <typename Before>
void InsertionSort(SortSlot* first, SortSlot* last, Before before) {
  for (SortSlot* i = first + 1; i < last; ++i) {
    SortSlot moving = *i;
    SortSlot* j = i;
    for (; j > first && before(moving, *(j - 1)); --j) *j = *(j - 1);
    *j = moving;
  }
}

// Ranges of at most this many slots are finished by insertion, below the next
// limit by a comparison sort; larger ones are spread by the next key byte.
constexpr size_t kInsertionSortUpTo = 48;
constexpr size_t kComparisonSortBelow = 128;

// Moves every slot of the range into the bucket of its `digit`, the buckets in
// digit order with the sizes `counts`. Each round walks the unfilled part of
// every bucket and swaps each slot there to the fill position of its own
// bucket; the slot that comes back is looked at in a later round. The swaps of
// one walk do not wait on each other, so a large table is moved at the speed of
// memory rather than one cache miss after another.
template <typename Digit>
void SpreadIntoBuckets(SortSlot* first, const size_t (&counts)[256], Digit digit) {
  size_t end[256];
  size_t fill[256];
  unsigned char open[256];
  int openCount = 0;
  size_t at = 0;
  for (int b = 0; b < 256; ++b) {
    fill[b] = at;
    at += counts[b];
    end[b] = at;
    if (counts[b] != 0) open[openCount++] = static_cast<unsigned char>(b);
  }
  while (openCount > 1) {
    for (int k = 0; k < openCount; ++k) {
      const unsigned b = open[k];
      size_t i = fill[b];
      // A slot swapped in from another bucket's region cannot land among the
      // next four places of this one, so their digits stay valid.
      for (; i + 4 <= end[b]; i += 4) {
        const unsigned d0 = digit(first[i]);
        const unsigned d1 = digit(first[i + 1]);
        const unsigned d2 = digit(first[i + 2]);
        const unsigned d3 = digit(first[i + 3]);
        std::swap(first[i], first[fill[d0]++]);
        std::swap(first[i + 1], first[fill[d1]++]);
        std::swap(first[i + 2], first[fill[d2]++]);
        std::swap(first[i + 3], first[fill[d3]++]);
      }
      for (; i < end[b]; ++i) std::swap(first[i], first[fill[digit(first[i])]++]);
    }
    int stillOpen = 0;
    for (int k = 0; k < openCount; ++k) {
      if (fill[open[k]] < end[open[k]]) open[stillOpen++] = open[k];
    }
    openCount = stillOpen;
  }
}

// Orders [first, last), whose keys agree in their first `depth` bytes, by key:
// a most-significant-byte radix sort, with small ranges sorted by comparison.
// Only the keys are read, never the lines. The largest bucket is carried on in
// this frame and the others recurse; depth stops at 8.
void SortByKey(SortSlot* first, SortSlot* last, int depth) {
  for (;;) {
    const size_t n = static_cast<size_t>(last - first);
    if (n < 2 || depth == 8) return;
    if (n <= kInsertionSortUpTo) {
      InsertionSort(first, last, KeyBefore);
      return;
    }
    if (n < kComparisonSortBelow) {
      std::sort(first, last, KeyBefore);
      return;
    }
    const int shift = 56 - 8 * depth;
    auto digit = [shift](const SortSlot& slot) { return static_cast<unsigned>(slot.key() >> shift) & 0xFF; };
    size_t counts[256] = {};
    for (SortSlot* p = first; p < last; ++p) ++counts[digit(*p)];
    if (counts[digit(*first)] == n) {
      ++depth;  // every slot has the same byte here
      continue;
    }
    SpreadIntoBuckets(first, counts, digit);

    int largest = 0;
    for (int b = 1; b < 256; ++b) {
      if (counts[b] > counts[largest]) largest = b;
    }
    SortSlot* bucket = first;
    SortSlot* largestBegin = first;
    for (int b = 0; b < 256; ++b) {
      if (b == largest) {
        largestBegin = bucket;
      } else if (counts[b] > 1) {
        SortByKey(bucket, bucket + counts[b], depth + 1);
      }
      bucket += counts[b];
    }
    first = largestBegin;
    last = largestBegin + counts[largest];
    ++depth;
  }
}

// Sorts every run of equal keys of the key-sorted table by SortsBefore. The
// lines compared lie anywhere in the listing: each line of a run is asked for a
// little ahead.
void SortTies(SortSlot* first, SortSlot* last) {
  constexpr size_t kAhead = 32;
  const size_t n = static_cast<size_t>(last - first);
  size_t asked = 0;
  for (size_t i = 0; i < n;) {
    for (const size_t horizon = std::min(n, i + kAhead); asked < horizon; ++asked) {
      const uint64_t key = first[asked].key();
      if ((asked + 1 < n && first[asked + 1].key() == key) || (asked > 0 && first[asked - 1].key() == key)) {
        __builtin_prefetch(first[asked].text().data() + 8);
      }
    }
    size_t end = i + 1;
    while (end < n && first[end].key() == first[i].key()) ++end;
    if (end - i <= kInsertionSortUpTo) {
      InsertionSort(first + i, first + end, SortsBefore);
    } else {
      std::sort(first + i, first + end, SortsBefore);
    }
    i = end;
  }
}

// Writes what `gather` makes, piece by piece, looking for an abort between
// pieces. With `beside`, the pieces are gathered on a second thread (where one
// can be had) while this one writes.
void WritePieces(ListingContext& ctx, FileWriter& work, const std::function<void(const PieceSink&)>& gather,
                 bool beside) {
  std::optional<PiecePipeline> pipeline;
  if (beside) {
    try {
      pipeline.emplace(gather);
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

// True when the sorted listing has replaced the old one.
bool SortOneListing(ListingContext& ctx, FileArea& area) {
  const std::string listingPath = ListingPath(area);
  ViewResult listing = ctx.fs.ViewFile(listingPath);
  if (!listing.view) {
    ctx.op.Warn(listing.error.empty() ? "Cannot read " + listingPath : listing.error);
    return false;
  }
  // The scanners are given the bytes as read, and strip the end-of-file mark
  // themselves: given `data`, they would take a Ctrl-Z of the last line for a
  // second one.
  const std::string_view bytes = listing.view->bytes();
  const std::string_view data = DosLineScanner::StripEndMark(bytes);
  DosLineScanner lines(bytes);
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
  // Room for lines of 32 bytes on average, which listings have and more (a name
  // and a description); counting the lines first would read a large listing
  // once more. Room beyond the lines is never touched, so it costs address
  // space only; a listing of shorter lines grows the table.
  sorted.reserve((data.size() - lines.Position()) / 32 + 64);
  LongLines longLines;
  std::vector<std::string_view> leading;
  size_t lastEntry = SIZE_MAX;
  size_t seen = 0;
  ForEachLine(data, lines.Position(), [&](std::string_view entry) {
    if (++seen % kLinesPerAbortCheck == 0) ctx.op.CheckForAbort();
    if (IsContinuationLine(entry)) {
      if (lastEntry == SIZE_MAX) {
        leading.push_back(entry);
      } else {
        sorted[lastEntry].Mark();
      }
      return;
    }
    if (!IsBlankLine(entry)) lastEntry = sorted.size();
    sorted.emplace_back(entry, longLines);
  });
  QUICKSRT(sorted);
  ctx.op.CheckForAbort();

  // The header block, the lines above the first entry, then the sorted lines,
  // each entry followed by its continuation lines.
  auto gather = [&](const PieceSink& deliver) {
    PieceBuilder out(deliver);
    for (std::string_view text : header) out.Line(text);
    for (std::string_view text : leading) out.Line(text);
    DosLineScanner following(bytes);
    std::string_view next;
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i + kPrefetchAhead < sorted.size()) {
        const std::string_view ahead = sorted[i + kPrefetchAhead].text();
        __builtin_prefetch(ahead.data());
        __builtin_prefetch(ahead.data() + ahead.size());
      }
      const SortSlot& entry = sorted[i];
      out.Line(entry.text());
      if (!entry.marked()) continue;
      // Its continuation lines follow it in the file, possibly after blank lines
      // (which are sorted on their own), up to the next line that is neither.
      following.Seek(static_cast<size_t>(entry.text().data() - data.data()) + entry.text().size());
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
    out.Finish();
  };
  // The sorted lines are those read: a listing that another program has
  // changed meanwhile (a board adding an upload) is not replaced.
  return RewriteListing(
      ctx, area,
      [&](FileWriter& work) {
        WritePieces(ctx, work, gather, sorted.size() >= kTwoThreadsFrom);
        return IoResult::Ok();
      },
      listing.view.get(), RewriteStage::kSort);
}

}  // namespace

SortSlot::SortSlot(std::string_view line, LongLines& longLines) : key_(0), word_(0) {
  // The first eight bytes as one load where the line has them, turned so that
  // the first byte is the highest.
  uint64_t bytes = 0;
  if (line.size() >= 8) {
    std::memcpy(&bytes, line.data(), 8);
  } else {
    std::memcpy(&bytes, line.data(), line.size());
  }
  key_ = std::endian::native == std::endian::little ? __builtin_bswap64(bytes) : bytes;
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
  size_t la = ta.size();
  size_t lb = tb.size();
  size_t skip = (la >= 8 && lb >= 8) ? 8 : 0;  // equal keys: those bytes agree
  size_t common = std::min(la, lb);
  if (common > skip) {
    int c = std::memcmp(ta.data() + skip, tb.data() + skip, common - skip);
    if (c != 0) return c < 0;
  }
  if (la != lb) return la < lb;
  return std::less<const char*>()(ta.data(), tb.data());
}

namespace {

// Runs `work` on a thread of its own while the caller goes on, or in the
// caller's thread at Wait when no thread can be had. Either way its exception,
// if any, comes out of Wait.
class Beside {
 public:
  explicit Beside(std::function<void()> work) : work_(std::move(work)) {
    try {
      done_ = std::async(std::launch::async, work_);
    } catch (const std::system_error&) {
      // No thread: the work is done at Wait.
    }
  }
  ~Beside() {
    if (done_.valid()) done_.wait();
  }
  void Wait() {
    if (done_.valid()) {
      done_.get();
    } else {
      work_();
    }
  }

 private:
  std::function<void()> work_;
  std::future<void> done_;
};

}  // namespace

void QUICKSRT(std::span<SortSlot> table) {
  SortSlot* const first = table.data();
  SortSlot* const last = first + table.size();
  const size_t n = table.size();
  if (n < kTwoThreadsFrom) {
    SortByKey(first, last, 0);
    SortTies(first, last);
    return;
  }
  // A large table is spread once by the first key byte in which its keys
  // differ; the buckets are then independent (equal keys share every bucket),
  // and two threads sort about half of them each.
  int depth = 0;
  size_t counts[256];
  for (;; ++depth) {
    if (depth == 8) {
      SortTies(first, last);  // every key the same
      return;
    }
    const int shift = 56 - 8 * depth;
    std::fill(std::begin(counts), std::end(counts), size_t{0});
    for (SortSlot* p = first; p < last; ++p) ++counts[(p->key() >> shift) & 0xFF];
    if (counts[(first->key() >> shift) & 0xFF] != n) break;
  }
  const int shift = 56 - 8 * depth;
  SpreadIntoBuckets(first, counts, [shift](const SortSlot& slot) { return static_cast<unsigned>(slot.key() >> shift) & 0xFF; });
  size_t begins[257];
  begins[0] = 0;
  for (int b = 0; b < 256; ++b) begins[b + 1] = begins[b] + counts[b];
  int split = 1;
  while (split < 255 && begins[split] < n / 2) ++split;
  auto sortBuckets = [&](int from, int to) {
    for (int b = from; b < to; ++b) {
      if (counts[b] > 1) SortByKey(first + begins[b], first + begins[b + 1], depth + 1);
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
