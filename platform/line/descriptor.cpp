#include "platform/line/descriptor.h"

#include <sys/stat.h>
#include <unistd.h>

namespace descriptor {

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

bool readByte(int fd, char& c) {
  return ::read(fd, &c, 1) == 1;
}

}  // namespace descriptor
