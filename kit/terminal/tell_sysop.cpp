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

void TellSysop(Door& call, std::string_view text, float colour) {
  LocalColor(call, colour, 0);
  LocalPrint(call, text, 1);
  LogForSysop(call, text);
}

void LogForSysop(Door& call, std::string_view text) {
  if (!call.stderrIsCaller && !call.console.isOpen()) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  bool logged = false;
  if (!call.sysopLogPath.empty()) {
    Clock& clock = call.clocks.clock();
    const std::string line = logDate(clock.dateText()) + " " + clock.timeText().substr(0, 8) +
                             " node=" + std::to_string(static_cast<long>(call.session.nodeNumber)) +
                             " " + std::string(text);
    logged = sysoplog::appendLine(call.sysopLogPath, line) == 0;
  }
  if (call.stderrIsCaller || !logged) sysoplog::systemLog(text);
}

std::string FileFailureText(const dosfile::FileFailure& failure, dosfile::FileCode code,
                            std::string_view doing, std::string_view name) {
  std::string what;
  std::string reason;
  if (failure.code == code && !failure.path.empty()) {
    what = std::string(failure.operation) + " " + failure.path;
    reason = dosfile::FailureReason(failure);
  } else {
    what = std::string(doing) + " " + std::string(name);
    reason = std::string(dosfile::CodeWords(code));
  }
  return what + ": " + reason + " (Program Error # " + std::to_string(dosfile::codeNumber(code)) +
         ")";
}
