// The text of a FILE_ID.DIZ or DESC.SDI made fit for a listing: whatever the
// bytes, only printable lines of the listing's sizes come out, and cleaning
// them again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listing/description_text.h"
#include "listing/listing_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestal;
  const DescriptionText text = CleanDescriptionText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text.lines.size() > kMaxDescriptionLines || text.linesFound < text.lines.size()) abort();
  if (text.linesFound > text.lines.size() && text.lines.size() != kMaxDescriptionLines) abort();
  if (text.linesShortened > text.lines.size()) abort();
  std::string again;
  for (const std::string& line : text.lines) {
    if (line.empty() || line.back() == ' ' || line.size() > static_cast<size_t>(kMaxDescriptionLength)) abort();
    for (unsigned char c : line) {
      if (c < 32 || c == 127) abort();
    }
    // Every line stays a continuation line of its entry.
    if (!IsContinuationLine(ContinuationLine(line))) abort();
    again += line + "\r\n";
  }
  const DescriptionText cleaned = CleanDescriptionText(again);
  if (cleaned.lines != text.lines || cleaned.linesShortened != 0) abort();
  return 0;
}
