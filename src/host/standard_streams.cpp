/*
 * Writes text to the standard descriptors directly rather than through stdio, and tells by fstat
 * whether two descriptors lead to one file.
 */
#include "host/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include "host/descriptor.h"

namespace kestal {

void WriteStandardOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }
void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

bool StandardErrorIsFileOf(int fd) {
  if (fd < 0) return false;
  struct stat err {};
  struct stat other {};
  // A closed descriptor fails fstat and so counts as no match.
  if (fstat(STDERR_FILENO, &err) != 0 || fstat(fd, &other) != 0) return false;
  // Two openings of one terminal device are one file too.
  if (S_ISCHR(err.st_mode) && S_ISCHR(other.st_mode)) return err.st_rdev == other.st_rdev;
  // Inode numbers repeat across devices, so both must agree.
  return err.st_dev == other.st_dev && err.st_ino == other.st_ino;
}

}  // namespace kestal
