#pragma once

// The small DOS service routines that the stages call by name, on top of the host
// file system: the file-exists test, the directory search with its name buffer
// and the new-file-name test. Results follow the DOS conventions: -1, 0 or a DOS
// error code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace kestal {

// The name test of CheckNewFileName, which depends on the text alone: -1 for an
// empty name, the code of the first character that no DOS file name may hold
// (one of "[]=+|*?</> ,"), else 0. The entry check needs only this answer, and
// asks it without a look at the disk.
int16_t NewFileNameCode(std::string_view name);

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

  // NewFileNameCode of the name; when that is 0, result is set to 80 when the
  // file exists, 3 when its directory does not, otherwise 0 (a non-zero code
  // leaves it untouched). Creates nothing.
  int16_t CheckNewFileName(const std::string& name, int16_t& result);

 private:
  FileSystem& fs_;
  std::vector<std::string> found_;
  size_t next_ = 0;
};

}  // namespace kestal
