// Questions the door asks of inherited descriptors (what a board handed
// over on stdin, or a handle a drop file names), and one byte read from one.
#pragma once

#include <string>

namespace descriptor {

// fd is an open socket.
bool isOpenSocket(int fd);
// fd is an open terminal.
bool isTerminal(int fd);
// The character device at path is the one open on fd (DEVICE= naming the
// terminal that is also stdin).
bool isSameCharDevice(const std::string& path, int fd);
// One byte from fd, blocking; false at the end of the input, on an error,
// and when a signal interrupts the read (an end signal then ends the wait).
bool readByte(int fd, char& c);

}  // namespace descriptor
