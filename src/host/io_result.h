#pragma once

#include <string>

namespace kestal {

// The outcome of a host operation that can fail in the ordinary way (missing file,
// full disk, unmapped drive). The message is built where the failure is found and
// names the path as the program wrote it, e.g.
// "Cannot write C:\FILES\MISC\KSTS.TMP: No space left on device".
struct IoResult {
  bool ok = true;
  std::string error;

  static IoResult Ok() { return {}; }
  static IoResult Fail(std::string message) { return {false, std::move(message)}; }
  explicit operator bool() const { return ok; }
};

}  // namespace kestal
