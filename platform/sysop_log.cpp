/*
 * Writes the sysop's messages to a log file, opened and closed anew for each line, or to syslog.
 */
#include "platform/sysop_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace sysoplog {

int appendLine(const std::string& path, std::string_view text) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  std::string line(text);
  line += '\n';
  int error = 0;
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t put = ::write(fd, rest.data(), rest.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of 0 sets no errno, so it is reported as a full disk instead of being retried for
      // ever.
      error = put < 0 ? errno : ENOSPC;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// The precision bounds the text, which need not end in a NUL.
void systemLog(std::string_view text) {
  ::openlog("clepsyra", LOG_PID, LOG_USER);
  ::syslog(LOG_ERR, "%.*s", static_cast<int>(text.size()), text.data());
  ::closelog();
}

}  // namespace sysoplog
