// The conversion table KESTAL.CNV.
#include <cstdint>
#include <cstdlib>

#include "convert/conversion_table.h"
#include "support/fake_operator.h"
#include "support/memory_file_system.h"

// Loads the input as a conversion table through a file system in memory, and aborts if the table
// contradicts itself or a fault went unreported.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestal::testing::MemoryFileSystem fs;
  fs.AddFile("C:\\BBS\\KESTAL.CNV", std::string(reinterpret_cast<const char*>(data), size));
  kestal::testing::FakeOperator op;
  const kestal::ConversionTable table = kestal::LoadConversionTable(fs, op, std::string("C:\\BBS\\KESTAL.CNV"));

  const auto& entries = table.conversionEntries;
  // The standard entry counts from 1 and 0 stands for none, so with three entries 0 to 3 pass.
  if (table.standardEntry < 0 || table.standardEntry > static_cast<int>(entries.size())) abort();
  for (const kestal::ConversionEntry& entry : entries) {
    if (entry.extension.empty() || entry.extension[0] != '.') abort();
  }
  if (!table.fault.empty() && op.warnings.empty()) abort();  // a fault is always reported
  if (table.fault.empty()) {
    if (table.entryCount != static_cast<int>(entries.size())) abort();
    if (table.standardExtension.size() != 4 || table.standardEntry == 0) abort();
    // The line above has ruled out 0, so the index stays inside the list: standard entry 1 reads
    // entries[0].
    if (entries[table.standardEntry - 1].createCommand.find('%') == std::string::npos) abort();
  }
  return 0;
}
