// DOOR32.SYS, the drop file of today's boards: 11 lines, the first two of
// which say how the caller's line reaches the door.
//
//  1 comm type: 0 local, 1 serial, 2 telnet socket
//  2 comm handle
//  3 speed
//  4 BBS name
//  5 user record number
//  6 user's real name
//  7 alias
//  8 security level
//  9 minutes left
// 10 emulation: 0 ASCII, 1 ANSI and above (shown as ANSI)
// 11 node number
//
// On Linux the handle of comm type 2 is the inherited socket's descriptor.
// Boards bend this: some write type 2 with a handle of -1, or with a number
// that is no open socket, while the caller is really on stdio; the door then
// takes stdio. The handle of comm type 1 is an inherited terminal
// descriptor when it is one (above the three standard ones), else the
// door's port number (port n is /dev/ttyS{n-1}, or the DEVICE= path). A line
// given on the command line (DEVICE=, STDIO, SOCKET=, CONNECT=) wins over all
// of this, also over comm type 0, which some boards write for every door on
// stdio: WWIV 5 on Linux (which also writes line 9 in seconds) and IcyBoard
// (which runs its doors on pipes). Named with BOARD=, those boards' callers
// are on stdio from the start, as if STDIO were given.
#include <unistd.h>

#include <cmath>

#include "kit/session/boards.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/dropfiles/line_table.h"
#include "platform/line/descriptor.h"

namespace dropfile {

namespace {

using namespace table;

constexpr int kCommLocal = 0;
constexpr int kCommSerial = 1;
constexpr int kCommSocket = 2;
constexpr int kMinutesLine = 9;
// The speed shown for a line whose drop file gives none (telnet boards often
// write 0): 1 would mark a local caller.
constexpr std::int32_t kUnknownLineSpeed = 38400;
constexpr int kHighestPortNumber = 16;

}  // namespace

DescriptorChecks SystemDescriptorChecks() {
  return {descriptor::isOpenSocket, descriptor::isTerminal};
}

Problem ParseDoor32(std::string_view bytes, const DescriptorChecks& checks, DoorSession& session) {
  TextFile file;
  if (Problem problem = loadText(bytes, "DOOR32.SYS", kDoor32Lines, file); !problem.empty()) {
    return problem;
  }
  const auto line = [&file](int n) -> std::string_view { return file.lines[n - 1].text; };
  const Door32Quirks quirks = session.board != nullptr ? session.board->door32 : Door32Quirks{};
  const double commType = LeadingNumber(line(1));
  const double handleNumber = LeadingNumber(line(2));
  const int handle = handleNumber >= -1 && handleNumber < 1e9 ? static_cast<int>(handleNumber) : -1;
  if (commType != kCommLocal && commType != kCommSerial && commType != kCommSocket) {
    return "has comm type " + ItemText(line(1)) + " on its first line: 0, 1 or 2 expected!";
  }

  std::int32_t speed = 0;
  assignNumber(speed, LeadingNumber(line(3)));
  if (speed <= 1) speed = kUnknownLineSpeed;
  session.baudRate = speed;
  session.comPort = 1;
  session.dataBits = 8;

  if (session.lineFromCommandLine) {
    // The command line's line stands; a serial handle may still say the port.
    if (commType == kCommSerial && handle >= 1 && handle <= kHighestPortNumber) {
      session.comPort = static_cast<float>(handle);
    }
  } else if (commType == kCommLocal) {
    session.baudRate = 1;
    session.comPort = 0;
  } else if (commType == kCommSocket) {
    if (handle >= 0 && checks.isOpenSocket(handle)) {
      session.lineKind = line::Kind::Socket;
      session.socketHandle = handle;
    } else {
      session.lineKind = line::Kind::Stdio;
    }
  } else if (handle > STDERR_FILENO && checks.isOpenTerminal(handle)) {
    session.lineKind = line::Kind::Device;
    session.devicePath = "/dev/fd/" + std::to_string(handle);
  } else if (handle >= 1 && handle <= kHighestPortNumber) {
    session.lineKind = line::Kind::Device;
    session.comPort = static_cast<float>(handle);
  } else {
    return "has comm type 1 with handle " + ItemText(line(2)) +
           ", which is neither an open terminal nor a port number from 1 to 16!";
  }

  assignNumber(session.securityLevel, LeadingNumber(line(8)));
  session.userRecordNumber = static_cast<float>(LeadingNumber(line(5)));
  session.userName = ItemText(line(6));
  splitName(session);
  const double timeLeft = LeadingNumber(line(kMinutesLine));
  // Whole minutes of the seconds: the caller never gets more than the board gave.
  session.minutesAtEntry =
      static_cast<float>(quirks.minutesInSeconds ? std::floor(timeLeft / 60) : timeLeft);
  session.ansiGraphics = LeadingNumber(line(10)) >= 1 ? Graphics::Ansi : Graphics::None;
  const double node = LeadingNumber(line(11));
  session.nodeNumber = node >= 1 ? static_cast<float>(node) : 1;
  return {};
}

// Line 9 gets the minutes left as a plain number, as boards write it (in
// seconds for WWIV); every other byte of the file stays as it was read, line
// ends included.
Problem FormatDoor32(std::string_view readBack, float minutesLeft, std::string& out,
                     bool inSeconds) {
  TextFile file;
  if (Problem problem = loadText(readBack, "DOOR32.SYS", kDoor32Lines, file); !problem.empty()) {
    return problem;
  }
  // The minutes as the board gave them and the door changed them: a board's
  // own 0 or less stays what it was, never more.
  const double minutes = std::floor(static_cast<double>(minutesLeft));
  file.lines[kMinutesLine - 1].text =
      std::to_string(WholeTimeField(inSeconds ? minutes * 60 : minutes));
  out = JoinLines(file);
  return {};
}

}  // namespace dropfile
