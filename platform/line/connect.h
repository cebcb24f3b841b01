// A connection the door opens itself, to a board on the same machine that
// listens for its door and carries the caller's bytes between the two
// (ENiGMA½'s socket doors, WWIV's listen-socket and Unix-socket doors).
#pragma once

#include <string>
#include <string_view>

namespace outbound {

struct Address {
  bool unixPath = false;
  std::string host;  // numeric loopback address, IPv4 or IPv6 (no brackets)
  int port = 0;
  std::string path;  // the Unix-domain socket's path
};

// Reads "port", "host:port" (host 127.x.x.x, localhost, or [::1]) or a
// Unix-domain socket's path (it holds a "/"). Returns the empty text, or why
// the text is no such address.
std::string parseAddress(std::string_view text, Address& address);

// The address as the door names it in messages: "127.0.0.1:4000", "[::1]:23",
// or the path.
std::string addressText(const Address& address);

// Connects a stream socket (close-on-exec) to the address: 0 and the
// descriptor, or an errno. A loopback connection is there or refused at
// once; the wait for one is still bounded by timeoutMs and ends early
// (EINTR) once SIGHUP or SIGTERM asked the door to end.
int connectTo(const Address& address, int timeoutMs, int& fd);

}  // namespace outbound
