// The description table KESTAL.FDS, its patterns matched against an area in
// memory and every file of it described as the check would describe it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing/auto_describe.h"
#include "listing/unlisted.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestal;
  testing::MemoryFileSystem fs;
  fs.AddFile("C:\\BBS\\KESTAL.FDS", std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<DescriptionRule> rules = LoadDescriptionRules(fs, std::string("C:\\BBS\\KESTAL.FDS"));

  // The area holds a few files, and one a rule's pattern would name with its
  // wildcards filled in; a subdirectory serves patterns that reach into it.
  for (const char* name : {"A.ZIP", "README.TXT", "b.arc", "NOEXT", "X.Y.Z", " LEAD.ZIP", "SUB\\IN.ZIP"}) {
    fs.AddFile(std::string("C:\\AREA\\") + name, "");
  }
  for (const DescriptionRule& rule : rules) {
    std::string name = rule.pattern;
    for (char& c : name) {
      if (c == '*' || c == '?') c = 'Q';
    }
    if (!name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..") {
      fs.AddFile("C:\\AREA\\" + name, "");
    }
  }

  DosServices dos(fs);
  testing::FakeOperator op;
  ListingContext ctx{fs, dos, op, {true, false, false}, "C:\\BBS", "C:\\BBS", {}};
  // The pattern table as the check asks it, on the area's own listing.
  PatternDescriptions patterns(rules);
  const FileArea area{"C:\\AREA", "", 0, false};
  const ListResult directory = fs.ListFiles(area.path);
  patterns.StartArea(ctx, area, [&directory]() -> const ListResult& { return directory; });
  for (std::string_view name : directory.names) {
    const std::vector<FoundDescription> found = patterns.Describe(ctx, area, std::string(name));
    for (const std::string& line : DescribedEntryLines(name, found)) {
      if (line.find_first_of("\r\n") != std::string::npos) abort();
    }
  }
  return 0;
}
