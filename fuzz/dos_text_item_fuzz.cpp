// The item reader of DOS text files (control file, area list): text items and
// numbers in any mix, as the readers ask for them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/dos_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t numbers = data[0];  // bit i: the i-th read (mod 8) is a number
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  kestal::DosTextReader reader(text);
  std::string item;
  int line = 0;
  for (size_t call = 0;; ++call) {
    const bool number = (numbers >> (call % 8)) & 1;
    if (!(number ? reader.ReadNumberItem(item) : reader.ReadItem(item))) break;
    // An item never spans a line end, and every read moves on.
    if (item.find_first_of("\r\n") != std::string::npos) abort();
    if (call > text.size() || reader.LineNumber() < line) abort();
    line = reader.LineNumber();
  }
  return 0;
}
