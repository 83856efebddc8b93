// The tcp:HOST:PORT link: the board listens on a port for its door (as a rule
// on the loopback) and the door connects to it; bytes go as they are. The
// connection is made when the link is opened, and closed with the link.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "link/stream.h"

namespace kestal {

namespace {

// A board that does not answer within this is not there.
constexpr int kConnectTimeoutMs = 10000;

// Connects to one address; 0 or an errno value.
int ConnectTo(const addrinfo& address, UniqueFd* out) {
  UniqueFd fd(socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
  if (fd.Get() < 0) return errno;
  if (connect(fd.Get(), address.ai_addr, address.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd.Get(), POLLOUT, 0};
    int ready;
    do {
      ready = poll(&p, 1, kConnectTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    int result = 0;
    socklen_t length = sizeof result;
    if (ready < 0 || getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length) != 0) return errno;
    if (result != 0) return result;
  }
  *out = std::move(fd);
  return 0;
}

class TcpLink : public StreamLink {
 public:
  TcpLink(std::string host, std::string port, std::string label)
      : host_(std::move(host)), port_(std::move(port)), label_(std::move(label)) {}

  bool Open(std::string* error) override {
    if (fd_.Get() >= 0) return true;
    const std::string& named = label_;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found);
    if (status != 0) {
      *error = named + ": " + host_ + ": " + gai_strerror(status);
      return false;
    }
    int failure = ECONNREFUSED;
    for (addrinfo* a = found; a != nullptr && fd_.Get() < 0; a = a->ai_next) failure = ConnectTo(*a, &fd_);
    freeaddrinfo(found);
    if (fd_.Get() < 0) {
      *error = named + ": cannot connect: " + std::strerror(failure);
      return false;
    }
    Attach(fd_.Get(), fd_.Get());
    return true;
  }

  void Release() override {}

 private:
  std::string host_;
  std::string port_;
  std::string label_;
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<Link> MakeTcpLink(const std::string& host, const std::string& port, const std::string& label) {
  return std::make_unique<TcpLink>(host, port, label);
}

}  // namespace kestal
