#pragma once

// The one way the host room reads a directory: its entries straight from the
// kernel, in large batches.

#include <dirent.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace kestal {

// Calls visit(name, type) for every entry of the open directory `fd`, "." and
// ".." included. Entries are read in large batches straight from the kernel,
// which makes a pass over a directory of many thousand files markedly cheaper
// than readdir's small reads. Returns 0, or the error of a failed read.
template <typename Visit>
int ForEachEntry(int fd, Visit&& visit) {
  constexpr size_t kBatch = 256 * 1024;
  std::unique_ptr<char[]> batch(new char[kBatch]);
  for (;;) {
    ssize_t got = getdents64(fd, batch.get(), kBatch);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(batch.get() + offset);
      offset += entry->d_reclen;
      visit(entry->d_name, entry->d_type);
    }
  }
}

}  // namespace kestal
