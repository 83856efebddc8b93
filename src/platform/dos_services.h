#pragma once

// The small DOS service routines that the stages call by name, on top of the host
// file system: the file-exists test, the directory search with its name buffer,
// the new-file-name test and the interrupt call (whose one use asks for the
// current drive). Results follow the DOS conventions: -1, 0 or a DOS error code.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace kestal {

// The ten-word register block of CallInterrupt: AX, BX, CX, DX, BP, SI, DI,
// flags, DS, ES.
struct RegisterBlock {
  std::array<int16_t, 10> words{};
  int16_t& ax() { return words[0]; }
};

class DosServices {
 public:
  explicit DosServices(FileSystem& fs) : fs_(fs) {}

  // -1 when the file can be opened for reading, else 0.
  int16_t FileExists(const std::string& path);

  // Starts a search for `pattern` (a path whose last component may hold
  // wildcards). Attribute 0 finds ordinary files. The found name is copied over
  // the start of `buffer`, never past its length. 0 found; -1 empty pattern or
  // empty buffer; 2 no such file, 3 no such path, 18 no more entries.
  int16_t FindFirstEntry(const std::string& pattern, int16_t attribute, std::string& buffer);
  // Blanks the buffer, then places the next name: 0 found; -1 found but the
  // buffer is shorter than 12 characters (the name is cut); 18 no more entries.
  int16_t FindNextEntry(std::string& buffer);

  // -1 for an empty name; the code of the first character of the name that is one
  // of "[]=+|*?</> ," (result left untouched); else 0, with result set to 80
  // when the file exists, 3 when its directory does not, otherwise 0. Creates
  // nothing.
  int16_t CheckNewFileName(const std::string& name, int16_t& result);

  // A number outside 0..255 is set to -1 and nothing is issued. Interrupt 21h
  // function 19h answers the current drive in AL (0 = A).
  void CallInterrupt(int16_t& number, RegisterBlock& in, RegisterBlock& out);

 private:
  FileSystem& fs_;
  std::vector<std::string> found_;
  size_t next_ = 0;
};

}  // namespace kestal
