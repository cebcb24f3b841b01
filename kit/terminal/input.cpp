// Keyboard input from the local console and the caller, with the door's
// background work while it waits: status lines, time warnings, the
// inactivity limit, the sysop's keys and the chat.
#include <cmath>
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/session/door_session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/clock.h"
#include "platform/signals.h"

namespace {

constexpr char kEnter = 13;
constexpr char kBackspace = 8;
constexpr char kEscape = 27;
constexpr std::string_view kF10("\0\x44", 2);
constexpr int kChatWrapColumn = 79;
// Nothing arrived from either side: block this long on the console, the
// driver and the signals before looking again.
constexpr double kIdleSlice = 0.05;

struct Warning {
  float minutes;
  std::string_view text;
};
constexpr Warning kWarnings[] = {
    {5, "You have 5 minutes remaining."},
    {3, "You have 3 minutes remaining."},
    {1, "You have 1 minute remaining."},
};

int cursorColumn() {
  int row = 0, col = 0;
  WinGetCursor(door().currentWindow, row, col);
  return col;
}

// The inactivity deadline runs on the monotonic clock, so the limit fires
// across midnight too.
double newDeadline() {
  return theClock().monotonicSeconds() + door().keyTimeout;
}

}  // namespace

std::string RemoteKey() {
  if (door().baudRate == 1) return "";
  int count = 0;
  ModemKeyCount(count);
  std::string key;
  if (count > 0) ModemGetKey(key);
  return key;
}

void TimeWarnings(float minutes) {
  for (const Warning& warning : kWarnings) {
    if (door().lastWarning != warning.minutes && minutes == warning.minutes) {
      door().warnGuard = "N";
      NewLines(1);
      DoorPrint(warning.text, 1, 1, 12);
      door().lastWarning = warning.minutes;
    }
  }
  if (door().lastWarning != 99 && minutes <= 0) {
    NewLines(2);
    door().warnGuard = "N";
    door().lastWarning = 99;
    DoorPrint("Sorry, but your time is up!", 1, 1, 12);
    DoorClose();
  }
}

void DoorInput(std::string_view prompt, float lineEnds, float maxLength, float colour) {
  Clock& clock = theClock();
  double deadline = newDeadline();
  std::string lastClock;
  float lastMinutes = 0;
  ChatState chat;
  door().inputText = "";

  for (;;) {  // shows the prompt; a chat's end comes back here
    DoorPrint(prompt, 0, 0, colour);
    if (lineEnds > 0) NewLines(lineEnds);
    DoorPrint(door().inputText, 0, 0, door().inputColor);
    std::string seq = AnsiColor(door().inputColor, door().backColor);
    LocalColor(door().inputColor, door().backColor);
    ModemSend(seq);

    bool restart = false;
    bool enter = false;
    while (!restart && !enter) {
      // SIGHUP or SIGTERM ends the door like a lost carrier, in local mode too.
      if (signals::endRequested()) CarrierLost();
      door().minutesLeft = MinutesLeft();
      if (door().minutesLeft < 7) TimeWarnings(door().minutesLeft);
      if (clock.monotonicSeconds() >= deadline) {
        DoorPrint("Sorry, but your keyboard time has expired!", 1, 1, 12);
        DoorClose();
      }
      if (chat.chatting && cursorColumn() == kChatWrapColumn) {
        ChatWrap();
        continue;
      }
      std::string clockText = clock.timeText().substr(0, 5);
      if (clockText != lastClock || door().minutesLeft != lastMinutes) {
        lastClock = clockText;
        lastMinutes = door().minutesLeft;
        DrawStatusLine();
      }

      int got = 0;
      std::string key;
      LocalKey(got, key);
      if (key == kF10 && !chat.chatting) {
        StartChat(chat, maxLength);
        continue;
      }
      if (!key.empty() && key[0] == '\0') {
        SysopKey(key, deadline);
        continue;
      }
      if (key.size() == 1 && key[0] == kEscape && chat.chatting) {
        EndChat(chat, maxLength);
        restart = true;
        continue;
      }
      bool fromModem = false;
      if (key.empty()) {
        key = RemoteKey();
        fromModem = true;
        if (key.empty()) {
          clock.idle(kIdleSlice);
          continue;
        }
      }
      char c = key[0];
      if (c == kEnter) {
        if (chat.chatting) {
          door().inputText = "";
          NewLines(1);
          continue;
        }
        enter = true;
        continue;
      }
      if (c == kBackspace) {
        BackSpace(door().inputText);
        continue;
      }
      if (door().allowedKeys.find(c) == std::string::npos) continue;
      if (maxLength == -1) {
        door().inputText = key;
        EchoKey(key);
        enter = true;
        continue;
      }
      if (maxLength > 0 && static_cast<float>(door().inputText.size()) >= maxLength) continue;
      door().inputText += key;
      if (chat.chatting) {
        // Each typist has his own colour: the caller the input colour, the
        // sysop light green.
        ModemSend(AnsiColor(fromModem ? door().inputColor : 10, door().backColor));
      }
      deadline = newDeadline();
      EchoKey(key);
    }
    if (restart) continue;
    if (door().noLineEnd == 0) {
      NewLines(1);
    } else if (door().noLineEnd == 1) {
      door().noLineEnd = 0;
    }
    return;
  }
}
