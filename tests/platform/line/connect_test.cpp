// The addresses CONNECT= takes, and a connection to a listener on this machine.
#include "platform/line/connect.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Address texts go through parseAddress, which gives back an empty problem for a good one, and
// addressText turns the parsed result into text again. The second test feeds a live listener's
// port through the same parser, connects, passes one byte across, and then checks the errno values
// returned once nobody listens or the socket path does not exist.
TEST(ConnectAddress, TheFormsABoardGives) {
  struct Row {
    const char* text;
    const char* problem;  // "" when the address is good
    const char* shown;    // addressText of a good one
  };
  // 0 and 65536 sit just outside the port range. An unbracketed ::1:23 is itself a valid IPv6
  // address, so its port could not be told apart.
  const Row rows[] = {
      // ENiGMA½'s {srvPort} and WWIV's %Z of a listen socket are a bare port.
      {"40123", "", "127.0.0.1:40123"},
      {"127.0.0.1:4000", "", "127.0.0.1:4000"},
      {"127.1.2.3:23", "", "127.1.2.3:23"},
      {"LocalHost:4000", "", "127.0.0.1:4000"},
      {"[::1]:4000", "", "[::1]:4000"},
      // WWIV's %Z of a Unix-socket door is a path.
      {"/bbs/wwiv/e/1/scratch/wwivexec.sock", "", "/bbs/wwiv/e/1/scratch/wwivexec.sock"},
      {"./door.sock", "", "./door.sock"},
      {"", "a port from 1 to 65535 expected", ""},
      {"0", "a port from 1 to 65535 expected", ""},
      {"65536", "a port from 1 to 65535 expected", ""},
      {"127.0.0.1:", "a port from 1 to 65535 expected", ""},
      {"127.0.0.1:http", "a port from 1 to 65535 expected", ""},
      {"10.0.0.1:23", "a loopback host expected (127.0.0.1, localhost or [::1])", ""},
      {"bbs.example.org:23", "a loopback host expected (127.0.0.1, localhost or [::1])", ""},
      {"::1:23", "an IPv6 host in brackets expected ([::1]:port)", ""},
      {"/a/very/long/path/of/a/socket/that/no/sockaddr/holds/because/it/runs/on/and/on/and/on/"
       "and/on/and/on/and/on/and/on/and/on",
       "a socket path of at most 107 characters expected", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    outbound::Address address;
    EXPECT_EQ(outbound::parseAddress(row.text, address), row.problem);
    // A refused row has no address to show, so its last column is not compared.
    if (*row.problem == '\0') {
      EXPECT_EQ(outbound::addressText(address), row.shown);
    }
  }
}

TEST(ConnectAddress, ConnectsOrIsRefused) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero from the initializer, so the kernel picks a free one.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof in;
  // Reads back the chosen port, which the parser is given below.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&in), &length), 0);

  outbound::Address address;
  ASSERT_EQ(outbound::parseAddress(std::to_string(ntohs(in.sin_port)), address), "");
  int fd = -1;
  // This can succeed before accept is called, because the kernel completes the connection into the
  // listen queue.
  ASSERT_EQ(outbound::connectTo(address, 1000, fd), 0);
  EXPECT_GE(fd, 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(::send(fd, "x", 1, 0), 1);
  char got = 0;
  EXPECT_EQ(::recv(accepted, &got, 1, 0), 1);
  EXPECT_EQ(got, 'x');
  ::close(accepted);
  ::close(fd);

  // Nobody listens any more: refused at once, nothing left open.
  ::close(listener);
  // Cleared so that the check for -1 below cannot be met or missed because of the old descriptor
  // number.
  fd = -1;
  EXPECT_EQ(outbound::connectTo(address, 1000, fd), ECONNREFUSED);
  EXPECT_EQ(fd, -1);
  outbound::Address missing;
  // Parsing judges only the form of a path; that nothing is there shows up on connecting.
  ASSERT_EQ(outbound::parseAddress("/nonexistent/clepsyra.sock", missing), "");
  EXPECT_EQ(outbound::connectTo(missing, 1000, fd), ENOENT);
}

}  // namespace
