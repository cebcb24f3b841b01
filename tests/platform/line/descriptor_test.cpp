// What the door asks of inherited descriptors: a DOOR32.SYS handle that is a
// socket or a terminal, DEVICE= naming the terminal on stdin, and the bytes
// of a headless local login read one at a time.
#include "platform/line/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Descriptor, SocketsTerminalsAndNeither) {
  int sockets[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slavePath = ptsname(master);
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(pipe(pipeEnds), 0);
  const int closed = pipeEnds[1] + 100;  // a number no descriptor of ours holds

  struct Row {
    const char* name;
    int fd;
    bool socket;
    bool terminal;
  };
  const Row rows[] = {
      {"socket", sockets[0], true, false},   {"terminal", slave, false, true},
      {"pipe", pipeEnds[0], false, false},   {"closed number", closed, false, false},
      {"negative handle", -1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(descriptor::isOpenSocket(row.fd), row.socket);
    EXPECT_EQ(descriptor::isTerminal(row.fd), row.terminal);
  }

  EXPECT_TRUE(descriptor::isSameCharDevice(slavePath, slave));
  EXPECT_FALSE(descriptor::isSameCharDevice("/dev/null", slave));
  EXPECT_FALSE(descriptor::isSameCharDevice(slavePath, sockets[0]));
  EXPECT_FALSE(descriptor::isSameCharDevice("/no/such/device", slave));

  for (const int fd : {sockets[0], sockets[1], master, slave, pipeEnds[0], pipeEnds[1]}) close(fd);
}

// The device a drop file's COMn: names, asked before the door opens it: a
// pseudo-terminal can be a caller's line; a missing path, a file, a device
// that is no terminal and the system's console cannot.
TEST(Descriptor, WhatCannotBeACallersLine) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slavePath = ptsname(master);
  struct Row {
    const char* path;
    const char* problem;  // "" when the device can be the caller's line
  };
  const Row rows[] = {
      {slavePath.c_str(), ""},
      {"/no/such/ttyS9", "does not exist"},
      {"/dev/null", "is not a terminal"},
      {"/etc/hostname", "is not a terminal"},
      {"/dev/console", "is the system's console, never a caller's line"},
      {"/dev/tty", "is the system's console, never a caller's line"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(descriptor::callerLineProblem(row.path), row.problem);
  }
  close(master);
}

TEST(Descriptor, SameOpenFileAndWriteText) {
  int pipeEnds[2] = {-1, -1};
  int other[2] = {-1, -1};
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(pipe(other), 0);
  const int copy = dup(pipeEnds[1]);
  EXPECT_TRUE(descriptor::sameOpenFile(pipeEnds[1], copy));
  EXPECT_FALSE(descriptor::sameOpenFile(other[1], pipeEnds[1]));
  EXPECT_TRUE(descriptor::writeText(copy, "line\r\n"));
  char bytes[8] = {};
  EXPECT_EQ(read(pipeEnds[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes, 6), "line\r\n");
  for (const int fd : {pipeEnds[0], pipeEnds[1], copy, other[0], other[1]}) close(fd);
  EXPECT_FALSE(descriptor::writeText(copy, "x"));
}

TEST(Descriptor, ReadByteGivesEachByteThenFalseAtTheEnd) {
  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(pipe(pipeEnds), 0);
  ASSERT_EQ(write(pipeEnds[1], "ab", 2), 2);
  close(pipeEnds[1]);
  char c = 0;
  ASSERT_TRUE(descriptor::readByte(pipeEnds[0], c));
  EXPECT_EQ(c, 'a');
  ASSERT_TRUE(descriptor::readByte(pipeEnds[0], c));
  EXPECT_EQ(c, 'b');
  EXPECT_FALSE(descriptor::readByte(pipeEnds[0], c));
  close(pipeEnds[0]);
  EXPECT_FALSE(descriptor::readByte(pipeEnds[0], c)) << "a closed descriptor is an end too";
}

}  // namespace
