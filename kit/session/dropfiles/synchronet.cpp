// The files Synchronet reads back after a door (sbbs_t::moduserdat): the
// 52-line DOOR.SYS, MODUSER.DAT, and the launcher's CLEPSYRA.NET.
#include <string>

#include "kit/session/dropfiles/dropfiles.h"

namespace dropfile {

namespace {

bool startsWithDigit(std::string_view text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// Lines that Synchronet reads into the user's record from a DOOR.SYS.
constexpr int kRecordLines[] = {15, 23, 25, 29, 30};

}  // namespace

long DoorSysTimeCredit(std::string_view bytes) {
  const TextFile file = SplitLines(bytes);
  if (file.lines.size() < static_cast<std::size_t>(kSbbsCreditLine)) return -1;
  const std::string& line = file.lines[kSbbsCreditLine - 1].text;
  if (!startsWithDigit(line)) return -1;
  // user.min is 32 bits; a longer run of digits is no credit the door can trust.
  const std::size_t digits = line.find_first_not_of("0123456789");
  const std::string number = line.substr(0, digits);
  if (number.size() > 9) return -1;
  return std::stol(number);
}

Problem FormatSbbsDoorSys(std::string_view readBack, std::string_view formatted, long credit,
                          std::string& out) {
  const TextFile board = SplitLines(readBack);
  TextFile file = SplitLines(formatted);
  if (board.lines.size() < static_cast<std::size_t>(kSbbsCreditLine) ||
      file.lines.size() < static_cast<std::size_t>(kSbbsCreditLine)) {
    return "has no line " + std::to_string(kSbbsCreditLine) +
           " (time credit): BOARD=SBBS needs Synchronet's 52-line DOOR.SYS!";
  }
  for (int line : kRecordLines) file.lines[line - 1].text = board.lines[line - 1].text;
  file.lines[kSbbsCreditLine - 1].text = std::to_string(credit < 0 ? 0 : credit);
  out = JoinLines(file);
  return {};
}

std::string FormatModUser(long minutes) {
  std::string text;
  for (int line = 1; line < 9; ++line) text += "\r\n";
  return text + std::to_string(minutes) + "\r\n";
}

std::string FormatLauncherResult(long seconds) {
  return std::to_string(seconds) + "\r\n";
}

}  // namespace dropfile
