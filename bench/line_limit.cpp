// The fastest a line carries output, two ways: one write() of one byte per
// character (the door's old way of keeping the sysop's screen in step), and
// the whole text in as few write() calls as the line takes (bulk), nothing
// else. bench/measure.py runs both beside the door on the same kind of line
// and gives the door's speed as a fraction of each.
//
//   bench_line_limit FILE FD [bulk]    writes FILE, then MARK, to descriptor FD
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kMark = "to continue:";

// Writes all of [p, p + len), as much at a time as the line takes.
bool writeAll(int fd, const char* p, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n > 0) {
      p += n;
      len -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd poll{fd, POLLOUT, 0};
      ::poll(&poll, 1, -1);
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool bulk = argc == 4 && std::string_view(argv[3]) == "bulk";
  if (argc != 3 && !bulk) {
    std::fprintf(stderr, "usage: %s FILE FD [bulk]\n", argv[0]);
    return 2;
  }
  std::string text;
  if (std::FILE* f = std::fopen(argv[1], "rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  } else {
    std::perror(argv[1]);
    return 1;
  }
  const int fd = std::atoi(argv[2]);
  // A terminal gets the door's raw mode, so neither pays for output processing.
  termios tio{};
  if (::tcgetattr(fd, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
  }
  text += kMark;
  if (bulk) return writeAll(fd, text.data(), text.size()) ? 0 : 1;
  for (char c : text)
    if (!writeAll(fd, &c, 1)) return 1;
  return 0;
}
