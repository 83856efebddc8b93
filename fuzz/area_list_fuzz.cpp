// The area list FLSEARCH.CTL and the exclusion list KESTAL.ECL (the same bytes
// read as both).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/area_list.h"
#include "support/fake_operator.h"

// Builds the exclusions first, since the area reader filters by them, then aborts if an area that
// was kept breaks the rules of that reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> exclusions = kestal::ReadExclusionList(text);
  kestal::testing::FakeOperator op;
  kestal::AreaTable areas;
  kestal::ReadAreaList(text, exclusions, 3, op, areas);

  for (const kestal::FileArea& area : areas) {
    if (area.path.empty() || area.headerLines != 3) abort();
    if (area.description.find('_') != std::string::npos) abort();
    if (std::find(exclusions.begin(), exclusions.end(), area.path) != exclusions.end()) abort();
  }
  return 0;
}
