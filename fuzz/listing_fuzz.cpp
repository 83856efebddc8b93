// A listing FILES.BBS through a whole area run in memory: header correction,
// name fields, the check with scripted answers, the write-back and the sort.
// The first byte sets the run (options, header count, answers); the rest is the
// listing. The area's directory holds the files that most entries name, so
// that some entries are found, some are dead, and some files are unlisted.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/dos_text.h"
#include "host/run_end.h"
#include "listing/auto_describe.h"
#include "listing/check.h"
#include "listing/listing_file.h"
#include "listing/sort.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"

namespace {

using namespace kestal;

std::vector<std::string> Lines(const std::string& data) {
  std::vector<std::string_view> views;
  SplitDosLines(data, views);
  return {views.begin(), views.end()};
}

bool IsNameOfItsOwn(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t run = data[0];
  const std::string listing(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string> lines = Lines(listing);

  testing::MemoryFileSystem fs;
  fs.AddDirectory("C:\\BBS");
  fs.AddFile("C:\\BBS\\HEADER.TXT", "");  // a header line naming it is an entry
  fs.AddFile("C:\\FILES\\AREA\\FILES.BBS", listing);
  fs.AddFile("C:\\FILES\\AREA\\NEW.ZIP", "");
  fs.AddFile("C:\\FILES\\AREA\\readme.txt", "");
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name(lines[i].substr(0, NameFieldLength(lines[i])));
    if (i % 3 != 2 && IsNameOfItsOwn(name)) fs.AddFile("C:\\FILES\\AREA\\" + name, "");
  }
  fs.ChangeDirectory("C:\\BBS");

  testing::FakeOperator op(run & 0x04);
  static const char* const kAnswers[] = {"K", "R", "\r", "A description", "X", "D", "?", ""};
  for (size_t i = 0; i < 3 * lines.size() + 16; ++i) op.Answer(kAnswers[(i + (run >> 6)) % 8]);

  DosServices dos(fs);
  CheckOptions options{(run & 0x01) != 0, (run & 0x02) != 0, false};
  ListingContext ctx{fs, dos, op, options, "C:\\BBS", fs.CurrentDirectory(), {"IGNORED.TXT"}};
  AreaTable areas{{"C:\\FILES\\AREA", "Fuzzed area", (run >> 3) & 0x07, false}};
  const std::vector<DescriptionRule> rules = {{"*.ZIP", "Zip archive"}, {"*", ""}};
  PatternDescriptions patterns(rules);
  ListingTable table;
  try {
    if (CheckArea(ctx, areas[0], table, options.autoDescribe ? &patterns : nullptr) == AreaCheck::kChecked) {
      if (!WriteBackListing(ctx, areas[0], table)) abort();
      // The listing holds the header block and every entry kept, in order.
      std::vector<std::string> expected = table.header;
      for (const ListingEntry& entry : table.entries) {
        if (!entry.removed) expected.emplace_back(entry.text);
      }
      if (table.modified && Lines(*fs.Contents("C:\\FILES\\AREA\\FILES.BBS")) != expected) abort();
    }
    // The sort keeps every line and the header block, puts the lines that are
    // not continuation lines in byte order, and leaves a sorted listing as it is.
    const std::vector<std::string> before = Lines(*fs.Contents("C:\\FILES\\AREA\\FILES.BBS"));
    SortListings(ctx, areas);
    const std::string once = *fs.Contents("C:\\FILES\\AREA\\FILES.BBS");
    std::vector<std::string> after = Lines(once);
    if (!options.noSort) {
      const size_t header = std::min(before.size(), static_cast<size_t>(HeaderBlockLimit(areas[0].headerLines)));
      if (!std::equal(before.begin(), before.begin() + static_cast<long>(header), after.begin())) abort();
      std::vector<std::string> entries;
      for (size_t i = header; i < after.size(); ++i) {
        if (!IsContinuationLine(after[i])) entries.push_back(after[i]);
      }
      if (!std::is_sorted(entries.begin(), entries.end())) abort();
      std::vector<std::string> sortedBefore = before;
      std::sort(sortedBefore.begin(), sortedBefore.end());
      std::sort(after.begin(), after.end());
      if (after != sortedBefore) abort();
      SortListings(ctx, areas);
      if (*fs.Contents("C:\\FILES\\AREA\\FILES.BBS") != once) abort();
    }
  } catch (const RunEnd&) {
    // Input ran out or Q was answered: the run ended, nothing more to check.
  }
  if (!fs.Contents("C:\\FILES\\AREA\\FILES.BBS")) abort();  // never lost
  return 0;
}
