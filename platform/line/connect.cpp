#include "platform/line/connect.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/clock.h"
#include "platform/signals.h"

namespace outbound {
namespace {

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool isPort(std::string_view text, int& port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos) {
    return false;
  }
  port = std::stoi(std::string(text));
  return port >= 1 && port <= 65535;
}

long long monotonicMs() {
  return static_cast<long long>(monotonicNowSeconds() * 1000);
}

// Waits for a connect in progress to finish: 0, or its errno.
int finishConnect(int fd, int timeoutMs) {
  const long long deadline = monotonicMs() + timeoutMs;
  for (;;) {
    if (signals::endRequested()) return EINTR;
    const long long left = deadline - monotonicMs();
    if (left <= 0) return ETIMEDOUT;
    pollfd fds[2] = {{fd, POLLOUT, 0}, {signals::endRequestFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0 && fds[0].revents != 0) {
      int err = 0;
      socklen_t length = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
      return err;
    }
  }
}

}  // namespace

std::string parseAddress(std::string_view text, Address& address) {
  address = Address{};
  if (text.find('/') != text.npos) {
    if (text.size() >= sizeof(sockaddr_un::sun_path)) {
      return "a socket path of at most " + std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
             " characters expected";
    }
    address.unixPath = true;
    address.path = std::string(text);
    return {};
  }
  const std::size_t colon = text.rfind(':');
  std::string host = "127.0.0.1";
  std::string_view portText = text;
  if (colon != text.npos) {
    host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != host.npos) {
      return "an IPv6 host in brackets expected ([::1]:port)";
    }
    std::string lower = host;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost") host = "127.0.0.1";
  }
  if (!isPort(portText, address.port)) return "a port from 1 to 65535 expected";
  // The board runs on this machine; a remote address would be a mistake, and
  // a connection to one could keep the caller waiting.
  if (!isLoopback(host)) return "a loopback host expected (127.0.0.1, localhost or [::1])";
  address.host = host;
  return {};
}

std::string addressText(const Address& address) {
  if (address.unixPath) return address.path;
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

int connectTo(const Address& address, int timeoutMs, int& fd) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.unixPath) {
    auto* un = reinterpret_cast<sockaddr_un*>(&storage);
    un->sun_family = AF_UNIX;
    if (address.path.size() >= sizeof un->sun_path) return ENAMETOOLONG;
    std::memcpy(un->sun_path, address.path.c_str(), address.path.size() + 1);
    length = static_cast<socklen_t>(sizeof(sockaddr_un));
  } else if (address.host.find(':') == std::string::npos) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(address.port));
    if (::inet_pton(AF_INET, address.host.c_str(), &in->sin_addr) != 1) return EINVAL;
    length = static_cast<socklen_t>(sizeof(sockaddr_in));
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(address.port));
    if (::inet_pton(AF_INET6, address.host.c_str(), &in6->sin6_addr) != 1) return EINVAL;
    length = static_cast<socklen_t>(sizeof(sockaddr_in6));
  }
  const int s = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return errno;
  int err = 0;
  if (::connect(s, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    err = errno;
    if (err == EINPROGRESS || err == EINTR) err = finishConnect(s, timeoutMs);
  }
  if (err != 0) {
    ::close(s);
    return err;
  }
  fd = s;
  return 0;
}

}  // namespace outbound
