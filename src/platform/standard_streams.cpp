/*
 * Sends text straight to a descriptor with write, unbuffered, looping until all is out.
 */
#include "platform/standard_streams.h"

#include <cerrno>
#include <unistd.h>

namespace kestal {

namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      // Interrupted before any byte went out: try again. Other errors drop the rest silently.
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void WriteStandardOutput(std::string_view text) { WriteAll(STDOUT_FILENO, text); }
void WriteStandardError(std::string_view text) { WriteAll(STDERR_FILENO, text); }

}  // namespace kestal
