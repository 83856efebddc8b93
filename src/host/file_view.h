#pragma once

// Reading whole files on the host: into memory, or mapped.

#include <sys/stat.h>

#include <memory>
#include <string>

#include "host/descriptor.h"
#include "host/file_system.h"

namespace kestal {

// Reads the rest of the open file `fd` into `data` (expecting about `expected`
// bytes). Returns 0, or the error of the failed read.
int ReadWhole(int fd, size_t expected, std::string& data);

enum class FileViewKind {
  kMappedWhenLarge,  // a large file is mapped; a small one, or one that cannot be, is read
  kCopied,           // always read
};

// A view of the regular file open at `fd`, which it takes over. `opened` is what
// fstat said of it on opening, `hostPath` the name it was opened by. nullptr
// with *error (the errno of a failed read) when it cannot be read.
std::unique_ptr<FileView> ViewOpenFile(UniqueFd fd, const struct stat& opened, std::string hostPath,
                                       FileViewKind kind, int* error);

}  // namespace kestal
