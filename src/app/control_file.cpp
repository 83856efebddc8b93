/*
 * Turns the control file's bytes into settings: three text lines, eight numbers, then a list of
 * names. ReadControlFile fetches the bytes, has ParseControlFile fill the caller's settings and
 * then replaces colour pairs that could not be read on screen. The fields are filled as the
 * reading goes on, so a failed parse can leave some of them changed.
 */
#include "app/control_file.h"

#include <algorithm>
#include <charconv>

#include "host/ascii.h"
#include "host/dos_text.h"

namespace kestal {

namespace {

constexpr int kMaxHeaderLines = 50;

const char* const kNumberNames[8] = {
    "a number (not used)",
    "the header-line count",
    "the normal foreground colour",
    "the normal background colour",
    "the normal border colour",
    "the highlight foreground colour",
    "the highlight background colour",
    "the highlight border colour",
};

// from_chars takes a minus sign but no plus, so a leading plus is skipped first. The whole text
// must be the number: "12x" and an empty text give nothing, and so does 40000, which fits an int
// but not 16 bits.
std::optional<int> ParseInt16(const std::string& text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  if (value < -32768 || value > 32767) return std::nullopt;
  return value;
}

// Colour numbers the PC text screen accepts: foreground 0-31, background and
// border 0-15. Others are brought into range rather than refused.
int Foreground(int v) { return std::clamp(v, 0, 31); }
int Background(int v) { return std::clamp(v, 0, 15); }

}  // namespace

ControlFileResult ParseControlFile(std::string_view data, const std::string& fileName,
                                   ControlSettings& settings) {
  DosTextReader reader(data);
  std::string line;
  std::string* wholeLines[3] = {&settings.boardDirectory, &settings.boardName, &line};
  for (int i = 0; i < 3; ++i) {
    if (!reader.ReadLine(*wholeLines[i])) {
      return {false, fileName + " ends after line " + std::to_string(i) + ": line " +
                         std::to_string(i + 1) + " and eight numbers were expected"};
    }
  }
  int numbers[8];
  for (int i = 0; i < 8; ++i) {
    std::string item;
    if (!reader.ReadNumberItem(item)) {
      return {false, fileName + " ends before its eight numbers: " + kNumberNames[i] +
                         " was expected"};
    }
    auto value = ParseInt16(item);
    if (!value) {
      return {false, fileName + ", line " + std::to_string(reader.LineNumber()) + ": " +
                         kNumberNames[i] + " was expected (a whole number from -32768 to 32767), not \"" +
                         item + "\""};
    }
    numbers[i] = *value;
  }
  // The first number has to be valid but is not kept. A count of 80 becomes 50, and -3 becomes 0.
  settings.headerLineCount = std::clamp(numbers[1], 0, kMaxHeaderLines);
  settings.normalColours = {Foreground(numbers[2]), Background(numbers[3]), Background(numbers[4])};
  settings.highlightColours = {Foreground(numbers[5]), Background(numbers[6]), Background(numbers[7])};

  settings.ignoredFiles.clear();
  std::string item;
  // A file without "---" is accepted: the list then ends with the data.
  while (reader.ReadItem(item)) {
    if (item == "---") break;
    settings.ignoredFiles.push_back(UpperAscii(item));
  }
  return {};
}

// Compares the values after they were brought into range: foreground 15 on background 20 has
// become 15 on 15, so 7 on 0 replaces it. The border stays as it was.
void ApplyColourFallbacks(ControlSettings& settings) {
  if (settings.normalColours.foreground == settings.normalColours.background) {
    settings.normalColours.foreground = 7;
    settings.normalColours.background = 0;
  }
  if (settings.highlightColours.foreground == settings.highlightColours.background) {
    settings.highlightColours.foreground = 0;
    settings.highlightColours.background = 7;
  }
}

ControlFileResult ReadControlFile(FileSystem& fs, const std::optional<std::string>& path,
                                  ControlSettings& settings) {
  ControlFileResult result;
  if (path) {
    ReadResult file = fs.ReadFile(*path);
    // A file that cannot be read leaves the settings untouched, while a parse error still passes
    // through the fall-backs below.
    if (!file.ok) return {false, file.error};
    result = ParseControlFile(file.data, *path, settings);
  }
  ApplyColourFallbacks(settings);
  return result;
}

}  // namespace kestal
