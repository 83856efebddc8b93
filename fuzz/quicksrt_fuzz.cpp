// QUICKSRT on the lines of any text: the same order as a plain comparison sort
// by SortsBefore, which settles equal lines by their place in the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/dos_text.h"
#include "listing/sort.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  kestal::SplitDosLines(text, lines);
  kestal::LongLines longLines;
  std::vector<kestal::SortSlot> slots;
  for (std::string_view line : lines) slots.emplace_back(line, longLines);
  std::vector<kestal::SortSlot> expected = slots;
  std::sort(expected.begin(), expected.end(), kestal::SortsBefore);

  kestal::QUICKSRT(slots);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].text().data() != expected[i].text().data() || slots[i].text() != expected[i].text()) abort();
  }
  return 0;
}
