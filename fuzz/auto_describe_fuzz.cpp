// The description table KESTAL.FDS, its patterns matched against an area in
// memory and every unlisted file looked up.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing/auto_describe.h"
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
  AutoDescriptions autos;
  BuildAutoDescriptions(ctx, {"C:\\AREA", "", 0, false}, rules, autos);
  for (std::string name : fs.ListFiles("C:\\AREA").names.ToStrings()) {
    ListingTable table;
    const std::string original = name;
    const bool matched = FindAutoDescription(ctx, autos, table, name);
    if (matched != table.modified || matched == table.entries.empty()) abort();
    for (const ListingEntry& entry : table.entries) {
      if (entry.text.find_first_of("\r\n") != std::string::npos) abort();
    }
    if (matched && name != table.entries.back().text) abort();
  }
  return 0;
}
