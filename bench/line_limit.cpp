// The fastest a line carries output that keeps the door's rule, each
// character written, and taken by the line, before the next: one write() of
// one byte per character, nothing else. bench/measure.py runs it beside the
// door on the same kind of line and gives the door's speed as a fraction of
// this one.
//
//   bench_line_limit FILE FD    writes FILE, then MARK, to descriptor FD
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

bool writeByte(int fd, char c) {
  for (;;) {
    ssize_t n = ::write(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE FD\n", argv[0]);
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
  for (char c : text)
    if (!writeByte(fd, c)) return 1;
  return 0;
}
