// Questions the door asks of inherited descriptors (what a board handed
// over on stdin, or a handle a drop file names), and one byte read from one.
#pragma once

#include <string>
#include <string_view>

namespace descriptor {

// fd is an open socket.
bool isOpenSocket(int fd);
// fd is an open terminal.
bool isTerminal(int fd);
// The character device at path is the one open on fd (DEVICE= naming the
// terminal that is also stdin).
bool isSameCharDevice(const std::string& path, int fd);
// Why the terminal device at path cannot be a caller's line here, said so
// that it reads after the device's name ("does not exist"); empty when it
// can be one. It cannot when it is missing, no terminal, the system's console
// (the kernel's messages go there, no board's caller), a serial port with no
// UART behind it, or a serial port whose carrier is down while its settings
// say the modem's carrier counts (CLOCAL off). Only looks: the device is
// opened and closed again, its settings untouched but for HUPCL, which goes
// off (as the door keeps it) so that the close never hangs up a caller.
std::string callerLineProblem(const std::string& path);
// Two descriptors are one open terminal, pipe or file (standard output and
// standard error handed over as one).
bool sameOpenFile(int a, int b);
// Writes all of text to fd (a short note on a descriptor the door does not
// drive, such as standard output before the line is open); false on an error.
bool writeText(int fd, std::string_view text);
// Why fd cannot be the caller's socket ("Bad file descriptor", "it is not
// a socket"), or "" when it is an open socket.
std::string socketProblem(int fd);
// Why the device at path cannot be the caller's line (the system's reason
// for a missing or forbidden path, "it is a plain file, not a terminal or
// serial device"), or "" when it is a character device this process may
// open for reading and writing.
std::string deviceProblem(const std::string& path);
// The rows and columns of the terminal on fd; false when it tells none.
bool terminalSize(int fd, int& rows, int& columns);
// One byte from fd, blocking; false at the end of the input, on an error,
// and when a signal interrupts the read (an end signal then ends the wait).
bool readByte(int fd, char& c);

}  // namespace descriptor
