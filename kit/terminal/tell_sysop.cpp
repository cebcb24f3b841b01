// The sysop's words: his screen, the board's log, the door's own log file
// and the system log, each where it can be read and never on the caller's
// line.
#include <cstdio>
#include <string>
#include <string_view>

#include "kit/door/door.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "platform/sysop_log.h"

namespace {

// "MM-DD-YYYY" as the clock gives it, the log's "YYYY-MM-DD" (sorts and
// reads the same as the journal's dates).
std::string logDate(const std::string& text) {
  if (text.size() < 10) return text;
  return text.substr(6, 4) + "-" + text.substr(0, 2) + "-" + text.substr(3, 2);
}

}  // namespace

void TellSysop(std::string_view text) {
  LocalColor(12, 0);
  LocalPrint(text, 1);
  LogForSysop(text);
}

void LogForSysop(std::string_view text) {
  Door& running = TheDoor();
  if (!running.stderrIsCaller && !console::isOpen()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  bool logged = false;
  if (!running.sysopLogPath.empty()) {
    Clock& clock = theClock();
    const std::string line = logDate(clock.dateText()) + " " + clock.timeText().substr(0, 8) +
                             " node=" + std::to_string(static_cast<long>(door().nodeNumber)) + " " +
                             std::string(text);
    logged = sysoplog::appendLine(running.sysopLogPath, line) == 0;
  }
  if (running.stderrIsCaller || !logged) sysoplog::systemLog(text);
}

std::string FileFailureText(int code, std::string_view doing, std::string_view name) {
  const dosfile::FileFailure& failure = TheDoor().files.lastFailure();
  std::string what;
  std::string reason;
  if (dosfile::codeNumber(failure.code) == code && !failure.path.empty()) {
    what = std::string(failure.operation) + " " + failure.path;
    reason = dosfile::FailureReason(failure);
  } else {
    what = std::string(doing) + " " + std::string(name);
    reason = std::string(dosfile::CodeWords(static_cast<dosfile::FileCode>(code)));
  }
  return what + ": " + reason + " (Program Error # " + std::to_string(code) + ")";
}
