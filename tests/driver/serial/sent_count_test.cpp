// The count of sent bytes follows the line to the byte: text written in
// runs, cut short by a full line again and again, is counted as sent exactly
// as far as the caller can have it, and arrives whole and in order.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "driver/serial/serial.h"
#include "pty_fixture.h"

namespace {

// What a telnet client makes of the bytes: IAC IAC is one 255; a lone IAC
// at the end waits for its second half.
std::string decodeTelnet(const std::string& wire) {
  std::string text;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (static_cast<unsigned char>(wire[i]) == 0xFF) {
      if (i + 1 >= wire.size()) break;
      ++i;
    }
    text += wire[i];
  }
  return text;
}

// Everything waiting on the caller's end of the socket now.
void readAvailable(int fd, std::string& into, std::size_t most) {
  char buf[4096];
  while (most > 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, most));
    if (n <= 0) return;
    into.append(buf, static_cast<std::size_t>(n));
    most -= static_cast<std::size_t>(n);
  }
}

// What waits on the caller's end of the socket, left there.
std::string peekAll(int fd) {
  std::string buf(1 << 20, '\0');
  ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
  buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return buf;
}

TEST_F(SerialTest, SentCountsWhatTheLineTookToTheByteThroughEveryCutWrite) {
  // Text with an IAC every few bytes, so that cut writes fall inside the
  // doubled ones too.
  std::string text;
  for (int i = 0; text.size() < 60000; ++i)
    text += i % 3 == 0 ? '\xff' : static_cast<char>('a' + i % 26);
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "telnet" : "raw socket");
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    LineBacking backing;
    backing.kind = line::Kind::Socket;
    backing.socketFd = pair[0];
    backing.telnet = telnet;
    ASSERT_EQ(com.ComSetBacking(1, backing), ComStatus::Ok);
    ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);

    std::size_t queued = 0, sent = 0;
    std::string wire;
    int checks = 0;
    for (int rounds = 0; rounds < 2000 && (sent < text.size() || queued < text.size()); ++rounds) {
      int now = 0, waiting = 0;
      com.ComOutStatus(1, now, waiting);
      sent += static_cast<std::size_t>(now);
      if (queued < text.size()) {
        const std::size_t piece =
            std::min(text.size() - queued, static_cast<std::size_t>(kRingSize - waiting));
        if (piece > 0 &&
            com.ComSend(1, std::string_view(text).substr(queued, piece)) == ComStatus::Ok)
          queued += piece;
        com.ComOutStatus(1, now, waiting);
        sent += static_cast<std::size_t>(now);
      }
      // Hold the service and look: the caller can have exactly what was
      // counted as sent, no more and no less.
      ASSERT_EQ(com.ComSuspend(1), ComStatus::Ok);
      com.ComOutStatus(1, now, waiting);
      sent += static_cast<std::size_t>(now);
      const std::string all = wire + peekAll(pair[1]);
      const std::string got = telnet ? decodeTelnet(all) : all;
      ASSERT_EQ(got.size(), sent);
      ASSERT_EQ(got, text.substr(0, got.size()));
      ++checks;
      ASSERT_EQ(com.ComResume(1), ComStatus::Ok);
      // The caller reads a little at a time, so the line takes part of what
      // waits, again and again.
      readAvailable(pair[1], wire, 300);
      com.ComWaitChange(0.01);
    }
    EXPECT_EQ(sent, text.size());
    EXPECT_GT(checks, 10);
    readAvailable(pair[1], wire, SIZE_MAX);
    EXPECT_EQ(telnet ? decodeTelnet(wire) : wire, text);
    ASSERT_EQ(com.ComClose(1), ComStatus::Ok);
    ::close(pair[0]);
    ::close(pair[1]);
  }
}

}  // namespace

namespace {

// The caller's XOFF stops the output at once, in the middle of a run: once
// the driver has read it, the line gets nothing more although it has room,
// the sent count is exactly what the caller has, and XON brings the rest.
TEST_F(SerialTest, XoffStopsOutputWithinARunAndXonBringsTheRest) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int small = 4096;
  ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  LineBacking backing;
  backing.kind = line::Kind::Socket;
  backing.socketFd = pair[0];
  backing.telnet = false;
  ASSERT_EQ(com.ComSetBacking(1, backing), ComStatus::Ok);
  ASSERT_EQ(com.ComOpen(1, 19200, 0, 1, 8), ComStatus::Ok);
  ASSERT_EQ(com.ComFlowControl(1, true, false), ComStatus::Ok);

  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += static_cast<char>('a' + i % 26);
  std::size_t queued = 0, sent = 0;
  std::string got;
  // Queues what the ring has room for, reads what the caller has, and adds
  // up what was sent.
  auto pump = [&](std::size_t most) {
    int now = 0, waiting = 0;
    com.ComOutStatus(1, now, waiting);
    sent += static_cast<std::size_t>(now);
    const std::size_t piece =
        std::min(text.size() - queued, static_cast<std::size_t>(kRingSize - waiting));
    if (piece > 0 && com.ComSend(1, std::string_view(text).substr(queued, piece)) == ComStatus::Ok)
      queued += piece;
    readAvailable(pair[1], got, most);
    com.ComWaitChange(0.01);
    com.ComOutStatus(1, now, waiting);
    sent += static_cast<std::size_t>(now);
  };
  pump(1000);
  ASSERT_EQ(::write(pair[1], "\x13", 1), 1);  // XOFF
  // The driver reads it while the line is full, in the middle of a piece.
  for (int i = 0; i < 10; ++i) {
    com.ComWaitChange(0.01);
    int now = 0, waiting = 0;
    com.ComOutStatus(1, now, waiting);
    sent += static_cast<std::size_t>(now);
  }
  const std::size_t atStop = sent;
  // The caller reads all the line took, and the line has room again.
  for (int i = 0; i < 30; ++i) pump(SIZE_MAX);
  EXPECT_EQ(got.size(), atStop) << "output went on after XOFF";
  EXPECT_LT(got.size(), text.size());
  EXPECT_EQ(sent, got.size()) << "the count is what the line took, to the byte";

  ASSERT_EQ(::write(pair[1], "\x11", 1), 1);  // XON
  for (int i = 0; i < 2000 && got.size() < text.size(); ++i) pump(SIZE_MAX);
  EXPECT_EQ(got, text);
  EXPECT_EQ(sent, text.size());
  ASSERT_EQ(com.ComClose(1), ComStatus::Ok);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
