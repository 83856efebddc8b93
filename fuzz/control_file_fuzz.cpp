// The control file KESTAL.CTL.
#include <cstdint>
#include <cstdlib>

#include "app/control_file.h"

// Parses the input into fresh settings, applies the colour fallbacks, and aborts when a setting
// lies outside its range, whether or not the parse succeeded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kestal::ControlSettings settings;
  kestal::ControlFileResult result = kestal::ParseControlFile(text, "KESTAL.CTL", settings);
  kestal::ApplyColourFallbacks(settings);
  if (!result.ok && result.error.empty()) abort();
  if (settings.headerLineCount < 0 || settings.headerLineCount > 50) abort();
  for (const kestal::Colours& c : {settings.normalColours, settings.highlightColours}) {
    if (c.foreground < 0 || c.foreground > 31 || c.background < 0 || c.background > 15) abort();
    // A pair such as 7 on 7 aborts here, since text in the colour of its background could not be
    // read.
    if (c.border < 0 || c.border > 15 || c.foreground == c.background) abort();
  }
  for (const std::string& name : settings.ignoredFiles) {
    for (char ch : name) {
      if (ch >= 'a' && ch <= 'z') abort();  // upper-cased when read
    }
  }
  return 0;
}
