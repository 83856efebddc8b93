// The whole-line readers of DOS text files: the line reader, the line scanner
// and the splitter agree, and lines written back with CR LF read the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/dos_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> split;
  kestal::SplitDosLines(text, split);

  kestal::DosTextReader reader(text);
  kestal::DosLineScanner scanner(text);
  std::string line;
  std::string_view scanned;
  std::string rewritten;
  for (std::string_view expected : split) {
    if (expected.find_first_of("\r\n") != std::string_view::npos) abort();
    if (!reader.ReadLine(line) || line != expected) abort();
    if (!scanner.Next(scanned) || scanned != expected) abort();
    rewritten.append(expected).append("\r\n");
  }
  if (reader.ReadLine(line) || scanner.Next(scanned) || !reader.AtEnd()) abort();

  std::vector<std::string_view> again;
  kestal::SplitDosLines(rewritten, again);
  if (again != split) abort();
  return 0;
}
