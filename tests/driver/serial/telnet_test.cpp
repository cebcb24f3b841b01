// The telnet layer: byte scripts through the input filter, split at every
// boundary, and a real TCP connection on loopback as a port's line.
#include "platform/line/telnet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "driver/serial/serial.h"
#include "platform/line/line.h"
#include "pty_fixture.h"

namespace {

using namespace std::string_literals;

struct Script {
  const char* what;
  std::string in;
  std::string data;
  std::string answers;
};

const Script kScripts[] = {
    {"plain text", "hello", "hello", ""},
    {"IAC IAC is one 255",
     "a\xff\xff"
     "b",
     "a\xff"
     "b",
     ""},
    {"CR NUL is CR", "a\r\0b"s, "a\rb", ""},
    {"CR LF is CR", "a\r\nb", "a\rb", ""},
    {"CR CR LF keeps both CRs", "\r\r\n", "\r\r", ""},
    {"a lone LF stays", "a\nb", "a\nb", ""},
    {"WILL NAWS is refused", "x\xff\xfb\x1fy", "xy", "\xff\xfe\x1f"},
    {"DO ECHO is agreed", "\xff\xfd\x01", "", "\xff\xfb\x01"},
    {"DO ECHO twice is agreed once", "\xff\xfd\x01\xff\xfd\x01", "", "\xff\xfb\x01"},
    {"DO TTYPE is refused", "\xff\xfd\x18", "", "\xff\xfc\x18"},
    {"DO TTYPE again is refused no more", "\xff\xfd\x18\xff\xfd\x18\xff\xfd\x18", "",
     "\xff\xfc\x18"},
    {"WILL NAWS again is refused no more", "\xff\xfb\x1f\xff\xfb\x1f", "", "\xff\xfe\x1f"},
    {"WILL SGA is agreed", "\xff\xfb\x03", "", "\xff\xfd\x03"},
    {"DONT of an option never on needs no answer", "\xff\xfe\x01", "", ""},
    {"DO then DONT ECHO", "\xff\xfd\x01\xff\xfe\x01", "", "\xff\xfb\x01\xff\xfc\x01"},
    {"subnegotiation is removed",
     "a\xff\xfa\x1f\x00\x50\xff\xff\x00\x18\xff\xf0"
     "b"s,
     "ab", ""},
    {"NOP, GA and AYT are removed",
     "a\xff\xf1\xff\xf9\xff\xf6"
     "b",
     "ab", ""},
};

TEST(TelnetFilter, ScriptsGiveTheSameResultSplitAnywhere) {
  for (const Script& s : kScripts) {
    for (std::size_t split = 0; split <= s.in.size(); ++split) {
      SCOPED_TRACE(std::string(s.what) + ", split at " + std::to_string(split));
      telnet::Receiver receiver;
      telnet::CrFolder folder;
      std::string data, answers;
      for (std::string part : {s.in.substr(0, split), s.in.substr(split)}) {
        auto* bytes = reinterpret_cast<unsigned char*>(part.data());
        std::size_t n = telnet::receive(receiver, bytes, part.size(), answers);
        n = telnet::foldCr(folder, bytes, n);
        data.append(part.data(), n);
      }
      EXPECT_EQ(data, s.data);
      EXPECT_EQ(answers, s.answers);
    }
  }
}

TEST(TelnetFilter, OutputDoublesEveryIac) {
  std::string out;
  const unsigned char bytes[] = {'a', 255, 255, 'b', 255};
  telnet::encode(bytes, sizeof bytes, out);
  EXPECT_EQ(out,
            "a\xff\xff\xff\xff"
            "b\xff\xff");
}

// A client that floods the door with negotiation and never reads: the answers
// waiting for him stay bounded, and a client who makes them pass the bound
// is cut off instead of growing the door's memory with what he sends.
TEST(TelnetLine, AFloodOfRequestsFromAClientWhoNeverReadsStaysBounded) {
  const struct {
    const char* what;
    std::string request;  // sent over and over
    bool cutOff;
  } cases[] = {
      {"the same refused option again and again", "\xff\xfd\x18", false},
      {"every option in turn", "", false},
      {"a supported option on and off without end", "\xff\xfd\x01\xff\xfe\x01", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    line::Line socketLine;
    ASSERT_EQ(line::attachSocket(socketLine, pair[0], true), 0);
    std::string flood;
    for (int option = 0; flood.size() < 4096; option = (option + 1) % 256)
      flood += c.request.empty() ? "\xff\xfd"s + static_cast<char>(option) : c.request;
    std::size_t sent = 0, mostStaged = 0;
    int result = 0;
    while (sent < (8u << 20) && result != line::kHangup) {
      const ssize_t n = ::send(pair[1], flood.data(), flood.size(), MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      unsigned char buf[256];
      do {
        result = line::read(socketLine, buf, sizeof buf);
        EXPECT_LE(result, 0) << "nothing of it is data";
        mostStaged = std::max(mostStaged, socketLine.staging.size());
        if (line::staged(socketLine) && line::flush(socketLine) == line::kHangup)
          result = line::kHangup;
      } while (result != line::kAgain && result != line::kHangup);
    }
    EXPECT_EQ(result == line::kHangup, c.cutOff) << sent << " bytes sent";
    EXPECT_EQ(socketLine.hungUp, c.cutOff);
    EXPECT_LE(mostStaged, line::kMostStaged + 1024);
    if (!c.cutOff) {
      EXPECT_LE(mostStaged, 3u * 256) << "one refusal for each option at most";
    } else {
      EXPECT_EQ(socketLine.staging.capacity(), std::string().capacity()) << "the memory goes too";
    }
    line::detach(socketLine);
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

// A client connected to the door over loopback TCP.
struct Loopback {
  int client = -1;
  int door = -1;
  Loopback() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      close(listener);
      return;
    }
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      door = accept(listener, nullptr, nullptr);
    close(listener);
  }
  ~Loopback() {
    if (client >= 0) close(client);
    if (door >= 0) close(door);
  }
  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(client, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  std::string receive(std::size_t want) const {
    std::string got;
    for (int quiet = 0; got.size() < want && quiet < 40;) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) {
        ++quiet;
        continue;
      }
      char buf[1024];
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

TEST_F(SerialTest, TelnetSocketCarriesDataBothWaysWithoutTheProtocol) {
  Loopback tcp;
  ASSERT_GE(tcp.door, 0);
  LineBacking socketLine;
  socketLine.kind = line::Kind::Socket;
  socketLine.socketFd = tcp.door;
  ASSERT_EQ(com.ComSetBacking(1, socketLine), ComStatus::Ok);
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);

  tcp.send(
      "\xff\xfb\x1f\xff\xfd\x01"
      "a\xff\xff"
      "b\r\0c\r\nd"s);
  ASSERT_TRUE(waitFor([&] { return inCount(1) == 7; }));
  ComStatus status = ComStatus::Ok;
  EXPECT_EQ(com.ComRead(1, 100, status),
            "a\xff"
            "b\rc\rd");
  // The answers to the client's negotiation come before any data.
  EXPECT_EQ(tcp.receive(6), "\xff\xfe\x1f\xff\xfb\x01");

  ASSERT_EQ(com.ComSend(1, "x\xffy"), ComStatus::Ok);
  EXPECT_EQ(tcp.receive(4), "x\xff\xffy");
  EXPECT_TRUE(waitFor([&] { return pending(1) == 0; }));

  ModemBits bits;
  com.ComModemBits(1, bits);
  EXPECT_EQ(bits.dcd, 1);
  close(tcp.client);
  tcp.client = -1;
  EXPECT_TRUE(waitFor([&] {
    ModemBits now;
    com.ComModemBits(1, now);
    return now.dcd == 0;
  }));
}

TEST_F(SerialTest, SocketLineRefusesAnythingButASocket) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineBacking notSocket;
  notSocket.kind = line::Kind::Socket;
  notSocket.socketFd = fds[0];
  com.ComSetBacking(1, notSocket);
  EXPECT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::NoUart);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
