/*
 * Turns the KESTAL_COMM text into a link object, waits for input on several descriptors at once,
 * and folds the line ends of incoming bytes. MakeLink only parses and constructs: descriptors are
 * checked and connections made later, when Open is called on the result. StreamLink::Read passes
 * each chunk through CrFolder::Fold after the transport's own filter, and the folder's state
 * carries over to the next chunk.
 */
#include "link/link.h"

#include <poll.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "host/clock.h"
#include "link/stream.h"

namespace kestal {

namespace {

constexpr char kSettingName[] = "KESTAL_COMM";
constexpr char kKinds[] = "stdio, telnet:N, fd:N, tcp:HOST:PORT or serial:DEVICE";

bool ParseNumber(std::string_view text, long long limit, long long* value) {
  // Ten digits hold INT_MAX and cannot overflow n, so the limit can wait until after the loop:
  // 4294967296 is summed whole, then refused.
  if (text.empty() || text.size() > 10) return false;
  long long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > limit) return false;
  *value = n;
  return true;
}

std::string Named(const std::string& setting) { return std::string(kSettingName) + "=" + setting; }

}  // namespace

std::unique_ptr<Link> MakeLink(const std::string& setting, std::string* error) {
  const std::string_view s = setting;
  const size_t colon = s.find(':');
  const std::string_view kind = s.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : s.substr(colon + 1);

  if (s.empty() || s == "stdio") return MakeStdioLink();
  // Without a colon, kind is the whole setting, so a bare "fd" would match here; the colon test
  // sends it to the final message instead.
  if (colon != std::string_view::npos && (kind == "telnet" || kind == "fd")) {
    long long fd = 0;
    if (!ParseNumber(rest, INT_MAX, &fd)) {
      *error = Named(setting) + ": \"" + std::string(rest) + "\" is not a descriptor number";
      return nullptr;
    }
    return kind == "telnet" ? MakeTelnetLink(static_cast<int>(fd), Named(setting))
                            : MakeFdLink(static_cast<int>(fd), Named(setting));
  }
  if (colon != std::string_view::npos && kind == "tcp") {
    // HOST:PORT, the host possibly an IPv6 address in brackets.
    const size_t last = rest.rfind(':');
    // Split at the last colon, as an IPv6 host has its own: [::1]:2323 gives host [::1], then ::1
    // without brackets, and port 2323.
    std::string_view host = last == std::string_view::npos ? std::string_view() : rest.substr(0, last);
    const std::string_view port = last == std::string_view::npos ? rest : rest.substr(last + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    long long portNumber = 0;
    if (host.empty() || !ParseNumber(port, 65535, &portNumber) || portNumber == 0) {
      *error = Named(setting) + ": give the board's door port as tcp:HOST:PORT";
      return nullptr;
    }
    return MakeTcpLink(std::string(host), std::string(port), Named(setting));
  }
  if (colon != std::string_view::npos && kind == "serial") {
    if (rest.empty()) {
      *error = Named(setting) + ": give the device as serial:DEVICE";
      return nullptr;
    }
    return MakeSerialLink(std::string(rest), Named(setting));
  }
  *error = Named(setting) + " names no link: use " + kKinds;
  return nullptr;
}

std::unique_ptr<Link> MakeInheritedLink(InheritedLine line, int fd, const std::string& label) {
  return line == InheritedLine::kTelnet ? MakeTelnetLink(fd, label) : MakeSerialFdLink(fd, label);
}

int WaitForInput(std::span<const int> fds, int timeoutMs) {
  std::vector<pollfd> polled;
  std::vector<int> index;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i] < 0) continue;
    polled.push_back(pollfd{fds[i], POLLIN, 0});
    // Maps back to the caller's numbering: for {-1, 5}, descriptor 5 is polled[0] but the answer
    // is 1.
    index.push_back(static_cast<int>(i));
  }
  // Set once, outside the loop, so that a signal does not start the timeout again.
  const Deadline deadline(timeoutMs);
  for (;;) {
    const int ready = poll(polled.data(), polled.size(), deadline.LeftMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    for (size_t i = 0; i < polled.size(); ++i) {
      // A hang-up or an error is news too: the next read tells which.
      if (polled[i].revents != 0) return index[i];
    }
  }
}

int CrFolder::Fold(char* bytes, int count) {
  int out = 0;
  for (int i = 0; i < count; ++i) {
    const char c = bytes[i];
    // "a CR LF b" becomes "a CR b", count 3. A chunk holding only the LF of an earlier CR folds to
    // 0.
    if (afterCr_ && (c == '\n' || c == '\0')) {
      afterCr_ = false;
      continue;
    }
    afterCr_ = c == '\r';
    bytes[out++] = c;
  }
  return out;
}

}  // namespace kestal
