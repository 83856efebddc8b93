#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace kestal {

// The message of a failure that the host reported: "Cannot <verb> <path>:
// <the system's reason>", the path as the program wrote it.
inline std::string FailureMessage(std::string_view verb, std::string_view path, int error) {
  std::string message = "Cannot ";
  message.append(verb).append(" ").append(path).append(": ").append(std::strerror(error));
  return message;
}

// The message for a path on a drive that no KESTAL_DRIVE_<L> maps.
inline std::string UnmappedDriveMessage(std::string_view verb, std::string_view path, char drive) {
  std::string message = "Cannot ";
  message.append(verb).append(" ").append(path);
  message.append(": drive ").append(1, drive).append(": is not mapped (set KESTAL_DRIVE_");
  message.append(1, drive).append(")");
  return message;
}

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
