#pragma once

// The small DOS service routines that the stages call by name, on top of the host
// file system: the directory search with its name buffer, and the new-file-name
// test of a name. Results follow the DOS conventions: -1, 0 or a DOS error code.
// Whether a file exists is the file system's own question (FileExists).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace kestal {

// The new-file-name test, which depends on the text alone: -1 for an empty
// name, the code of the first character that no DOS file name may hold (one of
// "[]=+|*?</> ,"), else 0. The entry check needs only this answer, and asks it
// without a look at the disk (a probe per unmatched line would cost more than
// the whole check of a large listing); so no form that looks at the disk is
// kept beside it.
int16_t NewFileNameCode(std::string_view name);

class DosServices {
 public:
  explicit DosServices(FileSystem& fs) : fs_(fs) {}

  // Starts a search for `pattern` (a path whose last component may hold
  // wildcards). Attribute 0 finds ordinary files. The found name is copied over
  // the start of `buffer`, never past its length. 0 found; -1 empty pattern or
  // empty buffer; 2 no such file, 3 no such path, 18 no more entries.
  int16_t FindFirstEntry(const std::string& pattern, int16_t attribute, std::string& buffer);
  // Blanks the buffer, then places the next name: 0 found; -1 found but the
  // buffer is shorter than 12 characters (the name is cut); 18 no more entries.
  int16_t FindNextEntry(std::string& buffer);

 private:
  FileSystem& fs_;
  std::vector<std::string> found_;
  size_t next_ = 0;
};

}  // namespace kestal
