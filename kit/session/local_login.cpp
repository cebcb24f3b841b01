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

void prompt(const char* text, float colour) {
  LocalColor(colour, 0);
  LocalPrint(text, 0);
  LocalPrint("? ", 0);
  // Headless (no sysop terminal), whoever scripts the door reads the
  // question on stdout and answers on stdin.
  if (!console::isOpen() && door().lineKind != LineKind::Stdio) {
    std::printf("%s? ", text);
    std::fflush(stdout);
  }
}

// One line from standard input, when there is no console to type on.
std::string stdinLine() {
  std::string line;
  char c = 0;
  while (descriptor::readByte(STDIN_FILENO, c)) {
    if (c == '\n' || c == '\r') break;
    if (line.size() < kMaxAnswer) line += c;
  }
  LocalPrint(line, 1);
  return line;
}

// A line typed at the console, echoed on the local screen; keys queued for
// a headless run count as typed, and stdin takes over when they run out.
std::string readAnswer() {
  std::string line;
  std::string key;
  for (;;) {
    if (signals::endRequested()) throw DoorExit{false};
    if (!console::readKey(key)) {
      if (!console::isOpen()) {
        if (line.empty()) return stdinLine();
        break;
      }
      theClock().idle(1.0);
      continue;
    }
    if (key.empty()) continue;
    if (key[0] == '\0') continue;  // extended keys mean nothing here
    const char c = key[0];
    if (c == '\r' || c == '\n') break;
    if (c == '\b' || c == 0x7f) {
      if (!line.empty()) {
        line.pop_back();
        LocalPrint("\b \b", 0);
      }
      continue;
    }
    if (static_cast<unsigned char>(c) < ' ' || line.size() >= kMaxAnswer) continue;
    line += c;
    LocalPrint(std::string(1, c), 0);
  }
  LocalPrint("", 1);
  return line;
}

std::string upperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

void LocalLogin() {
  door().dataBits = 8;
  door().sysopFullName = door().sysopFirstName + " " + door().sysopLastName;
  door().baudRate = 1;
  door().comPort = 0;
  door().downloadLimitK = 999;
  door().pageBellOn = -1;
  door().callerAlarmOn = -1;
  door().displayOn = 0;
  door().printerOn = 0;
  door().nodeNumber = 1;
  door().password = "LOCALUSER";

  door().currentWindow = 1;
  LocalColor(7, 0);
  WinClear(1);

  prompt("Please enter your full complete name", 14);
  door().userName = upperCase(readAnswer());
  const std::size_t blank = door().userName.find(' ');
  if (blank != std::string::npos) {
    door().userFirstName = door().userName.substr(0, blank);
    door().userLastName = door().userName.substr(blank + 1);
  } else {
    door().userFirstName = door().userName;
    door().userLastName.clear();
  }

  prompt("Do you want ANSI graphics (Y/N)", 10);
  const std::string answer = readAnswer();
  door().ansiGraphics = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? 1 : 0;

  door().minutesAtEntry = 500;
  door().comPort = 0;
  FinishReader("", "");
  if (dosfile::isOpen(2)) dosfile::closeFile(2);
}
