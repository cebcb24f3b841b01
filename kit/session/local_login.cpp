// Local mode: the sysop at the console says who is calling, and the session
// record gets the values a drop file would have given.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "platform/line/descriptor.h"
#include "platform/signals.h"

namespace {

// Longer answers are not kept: the name has to fit the status line.
constexpr std::size_t kMaxAnswer = 64;

void prompt(Door& call, const char* text, float colour) {
  LocalColor(call, colour, 0);
  LocalPrint(call, text, 0);
  LocalPrint(call, "? ", 0);
  // Headless (no sysop terminal), whoever scripts the door reads the
  // question on stdout and answers on stdin.
  if (!call.console.isOpen() && call.session.lineKind != line::Kind::Stdio) {
    std::printf("%s? ", text);
    std::fflush(stdout);
  }
}

// One line from standard input, when there is no console to type on.
std::string stdinLine(Door& call) {
  std::string line;
  char c = 0;
  while (descriptor::readByte(STDIN_FILENO, c)) {
    if (c == '\n' || c == '\r') break;
    if (line.size() < kMaxAnswer) line += c;
  }
  LocalPrint(call, line, 1);
  return line;
}

// A line typed at the console, echoed on the local screen; keys queued for
// a headless run count as typed, and stdin takes over when they run out.
std::string readAnswer(Door& call) {
  std::string line;
  std::string key;
  for (;;) {
    if (signals::endRequested()) throw DoorExit{false};
    if (!call.console.readKey(key)) {
      if (!call.console.isOpen()) {
        if (line.empty()) return stdinLine(call);
        break;
      }
      call.clocks.clock().idle(1.0);
      continue;
    }
    if (key.empty()) continue;
    if (key[0] == '\0') continue;  // extended keys mean nothing here
    const char c = key[0];
    if (c == '\r' || c == '\n') break;
    if (c == '\b' || c == 0x7f) {
      if (!line.empty()) {
        line.pop_back();
        LocalPrint(call, "\b \b", 0);
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < ' ' || line.size() >= kMaxAnswer) continue;
    line += c;
    LocalPrint(call, std::string(1, c), 0);
  }
  LocalPrint(call, "", 1);
  return line;
}

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void LocalLogin(Door& call) {
  call.session.dataBits = 8;
  call.session.sysopFullName = call.session.sysopFirstName + " " + call.session.sysopLastName;
  call.session.baudRate = 1;
  call.session.comPort = 0;
  call.session.downloadLimitK = 999;
  call.session.pageBellOn = BoardSwitch::On;
  call.session.callerAlarmOn = BoardSwitch::On;
  call.session.displayOn = BoardSwitch::Off;
  call.session.printerOn = BoardSwitch::Off;
  call.session.nodeNumber = 1;
  call.session.password = "LOCALUSER";

  call.session.currentWindow = 1;
  LocalColor(call, 7, 0);
  call.screen.WinClear(1);

  prompt(call, "Please enter your full complete name", 14);
  call.session.userName = upperCase(readAnswer(call));
  const std::size_t blank = call.session.userName.find(' ');
  if (blank != std::string::npos) {
    call.session.userFirstName = call.session.userName.substr(0, blank);
    call.session.userLastName = call.session.userName.substr(blank + 1);
  } else {
    call.session.userFirstName = call.session.userName;
    call.session.userLastName.clear();
  }

  prompt(call, "Do you want ANSI graphics (Y/N)", 10);
  const std::string answer = readAnswer(call);
  call.session.ansiGraphics =
      !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? Graphics::Ansi : Graphics::None;

  call.session.minutesAtEntry = 500;
  call.session.comPort = 0;
  FinishReader(call, "", "");
  if (call.files.isOpen(2)) call.files.closeFile(2);
}
