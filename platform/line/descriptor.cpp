#include "platform/line/descriptor.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace descriptor {

namespace {

// /dev/tty and /dev/console, and the devices the kernel lists as its console.
bool isSystemConsole(dev_t device) {
  constexpr unsigned kTtyMajor = 5;
  if (::major(device) == kTtyMajor && (::minor(device) == 0 || ::minor(device) == 1)) return true;
  // Read with a plain read(), not a stream: a stream would bring the C++
  // locale machinery into the door, a few hundred KB of code at every start.
  std::string names;
  const int fd = ::open("/sys/class/tty/console/active", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) names.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  std::size_t at = 0;
  while ((at = names.find_first_not_of(" \t\n", at)) != std::string::npos) {
    const std::size_t end = std::min(names.find_first_of(" \t\n", at), names.size());
    const std::string path = "/dev/" + names.substr(at, end - at);
    at = end;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device)
      return true;
  }
  return false;
}

std::string errorText(int error) {
  return std::strerror(error);
}

// The questions that need the device open.
std::string openDeviceProblem(int fd) {
  if (::isatty(fd) != 1) return "is not a terminal";
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0 && serial.type == PORT_UNKNOWN)
    return "is a serial port with no UART behind it";
  termios settings{};
  int bits = 0;
  if (::tcgetattr(fd, &settings) == 0 && (settings.c_cflag & CLOCAL) == 0 &&
      ::ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0)
    return "has no carrier: no caller is on it";
  return {};
}

}  // namespace

std::string callerLineProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    return error == ENOENT ? "does not exist" : "cannot be reached: " + errorText(error);
  }
  if (!S_ISCHR(info.st_mode)) return "is not a terminal";
  if (isSystemConsole(info.st_rdev)) return "is the system's console, never a caller's line";
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "could not be opened: " + errorText(errno);
  std::string problem = openDeviceProblem(fd);
  // Closing the last descriptor of a line with HUPCL drops DTR, which would
  // hang up a caller on a modem: off first, as the door keeps it anyway.
  termios settings{};
  if (::tcgetattr(fd, &settings) == 0 && (settings.c_cflag & HUPCL) != 0) {
    settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    ::tcsetattr(fd, TCSANOW, &settings);
  }
  ::close(fd);
  return problem;
}

bool sameOpenFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
         first.st_rdev == second.st_rdev;
}

bool isOpenSocket(int fd) {
  struct stat info {};
  return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

bool isTerminal(int fd) {
  return fd >= 0 && ::isatty(fd) == 1;
}

bool isSameCharDevice(const std::string& path, int fd) {
  struct stat device {};
  struct stat open {};
  if (::stat(path.c_str(), &device) != 0 || ::fstat(fd, &open) != 0) return false;
  return S_ISCHR(device.st_mode) && device.st_rdev == open.st_rdev;
}

bool writeText(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string socketProblem(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::strerror(fd < 0 ? EBADF : errno);
  if (!S_ISSOCK(info.st_mode)) return "descriptor " + std::to_string(fd) + " is not a socket";
  return {};
}

std::string deviceProblem(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "it is a directory, not a terminal or serial device";
  if (!S_ISCHR(info.st_mode)) return "it is a plain file, not a terminal or serial device";
  if (::access(path.c_str(), R_OK | W_OK) != 0) return std::strerror(errno);
  return {};
}

bool terminalSize(int fd, int& rows, int& columns) {
  struct winsize size {};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

bool readByte(int fd, char& c) {
  return ::read(fd, &c, 1) == 1;
}

}  // namespace descriptor
