// Keyboard input from the local console and the caller, with the door's
// background work while it waits: status lines, time warnings, the
// inactivity limit, the sysop's keys and the chat.
#include <cmath>
#include <optional>
#include <string>

#include "driver/screen/screen.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/record/door_session.h"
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
  int minutes;
  std::string_view text;
};
constexpr Warning kWarnings[] = {
    {5, "You have 5 minutes remaining."},
    {3, "You have 3 minutes remaining."},
    {1, "You have 1 minute remaining."},
};

int cursorColumn(Door& call) {
  int row = 0, col = 0;
  call.screen.WinGetCursor(call.session.currentWindow, row, col);
  return col;
}

// The inactivity deadline runs on the monotonic clock, so the limit fires
// across midnight too.
double newDeadline(Door& call) {
  return call.clocks.clock().monotonicSeconds() + call.session.keyTimeout;
}

}  // namespace

std::string RemoteKey(Door& call) {
  if (IsLocal(call.session)) return "";
  int count = 0;
  ModemKeyCount(call, count);
  std::string key;
  if (count > 0) ModemGetKey(call, key);
  return key;
}

void TimeWarnings(Door& call, float minutes) {
  for (const Warning& warning : kWarnings) {
    if (call.session.lastWarning != warning.minutes && minutes == warning.minutes) {
      call.session.warnGuard = "N";
      NewLines(call, 1);
      DoorPrint(call, warning.text, 1, 1, 12);
      call.session.lastWarning = warning.minutes;
    }
  }
  if (call.session.lastWarning != 99 && minutes <= 0) {
    NewLines(call, 2);
    call.session.warnGuard = "N";
    call.session.lastWarning = 99;
    DoorPrint(call, "Sorry, but your time is up!", 1, 1, 12);
    DoorClose();
  }
}

namespace {

// One DoorInput call while it runs: its request, how it takes keys (which a
// chat lifts), the inactivity deadline, what the status lines showed last,
// and the chat. The text typed so far is the session's inputText, which
// the chat's word wrap works on.
struct InputCall {
  Door& call;
  const InputRequest& request;
  Clock& clock;
  InputOptions options;
  double deadline;
  std::string lastClock;
  float lastMinutes = 0;
  ChatState chat;
};

// What a pass of the loop did with its turn.
enum class Pass {
  Again,    // looks again for a key
  Restart,  // shows the prompt again (a chat's end)
  Enter,    // the input is done
};

// The prompt, the text typed so far in the input colour, and that colour
// for the keys to come.
void showPrompt(const InputCall& in) {
  Door& call = in.call;
  DoorSession& session = call.session;
  DoorPrint(call, in.request.prompt, 0, 0, in.request.colour);
  if (in.request.lineEnds > 0) NewLines(call, in.request.lineEnds);
  DoorPrint(call, session.inputText, 0, 0, session.inputColor);
  std::string seq = AnsiColor(call, session.inputColor, session.backColor);
  LocalColor(call, session.inputColor, session.backColor);
  ModemSend(call, seq);
}

// The end signals, the caller's time and the inactivity limit: any of them
// ends the door here.
void endIfCallIsOver(InputCall& in) {
  Door& call = in.call;
  // SIGHUP or SIGTERM ends the door like a lost carrier, in local mode too.
  if (signals::endRequested()) CarrierLost(call);
  DoorSession& session = call.session;
  session.minutesLeft = MinutesLeft(session, in.clock);
  if (session.minutesLeft < 7) TimeWarnings(call, session.minutesLeft);
  if (in.clock.monotonicSeconds() >= in.deadline) {
    DoorPrint(call, "Sorry, but your keyboard time has expired!", 1, 1, 12);
    DoorClose();
  }
}

// The status lines again when the clock's minute or the minutes left
// changed since they were drawn.
void refreshStatusLines(InputCall& in) {
  Door& call = in.call;
  std::string clockText = in.clock.timeText().substr(0, 5);
  if (clockText != in.lastClock || call.session.minutesLeft != in.lastMinutes) {
    in.lastClock = clockText;
    in.lastMinutes = call.session.minutesLeft;
    DrawStatusLine(call);
  }
}

// A key of the sysop's console that is his, not text: F10 starts the chat,
// another extended key is a sysop key, ESC ends the chat. Any other key
// (or none) is left in `key` for the input.
std::optional<Pass> sysopsKey(InputCall& in, const std::string& key) {
  Door& call = in.call;
  if (key == kF10 && !in.chat.chatting) {
    StartChat(call, in.chat, in.options);
    return Pass::Again;
  }
  if (!key.empty() && key[0] == '\0') {
    SysopKey(call, key, in.deadline);
    return Pass::Again;
  }
  if (key.size() == 1 && key[0] == kEscape && in.chat.chatting) {
    EndChat(call, in.chat, in.options);
    return Pass::Restart;
  }
  return std::nullopt;
}

// Enter ends the input, except in a chat, where it starts a new line.
Pass enter(InputCall& in) {
  Door& call = in.call;
  if (!in.chat.chatting) return Pass::Enter;
  call.session.inputText = "";
  NewLines(call, 1);
  return Pass::Again;
}

// A key that is text: backspace, a key not allowed (dropped), the one key of
// a one-key input, a key past the maximum length (dropped), else one more
// character, shown in the typist's colour in a chat.
Pass typed(InputCall& in, const std::string& key, bool fromModem) {
  Door& call = in.call;
  DoorSession& session = call.session;
  const char c = key[0];
  if (c == kBackspace) {
    BackSpace(call, session.inputText);
    return Pass::Again;
  }
  if (in.options.allowedKeys && in.options.allowedKeys->find(c) == std::string_view::npos)
    return Pass::Again;
  if (in.options.maxLength == -1) {
    session.inputText = key;
    EchoKey(call, key, in.options.noEcho, in.options.echoMask);
    return Pass::Enter;
  }
  if (in.options.maxLength > 0 &&
      static_cast<float>(session.inputText.size()) >= in.options.maxLength)
    return Pass::Again;
  session.inputText += key;
  if (in.chat.chatting) {
    // Each typist has his own colour: the caller the input colour, the
    // sysop light green.
    ModemSend(call, AnsiColor(call, fromModem ? session.inputColor : 10, session.backColor));
  }
  in.deadline = newDeadline(call);
  EchoKey(call, key, in.options.noEcho, in.options.echoMask);
  return Pass::Again;
}

// One pass of DoorInput's loop: its steps 2 to 8, in that order.
Pass pass(InputCall& in) {
  Door& call = in.call;
  endIfCallIsOver(in);
  if (in.chat.chatting && cursorColumn(call) == kChatWrapColumn) {
    ChatWrap(call);
    return Pass::Again;
  }
  refreshStatusLines(in);
  int got = 0;
  std::string key;
  LocalKey(call, got, key);
  if (const std::optional<Pass> sysops = sysopsKey(in, key)) return *sysops;
  bool fromModem = false;
  if (key.empty()) {
    key = RemoteKey(call);
    fromModem = true;
    if (key.empty()) {
      in.clock.idle(kIdleSlice);
      return Pass::Again;
    }
  }
  if (key[0] == kEnter) return enter(in);
  return typed(in, key, fromModem);
}

}  // namespace

std::string DoorInput(Door& call, const InputRequest& request) {
  InputCall in{call,
               request,
               call.clocks.clock(),
               {.allowedKeys = request.allowedKeys,
                .maxLength = request.maxLength,
                .noEcho = request.noEcho,
                .echoMask = call.session.echoMask},
               newDeadline(call)};
  call.session.inputText = "";
  // The loop's duties, in the order they are done:
  //   1. the prompt, the text typed so far and the input colour are shown
  //      (at the start, and again when a chat ends);
  //   then each pass, until the input is done or the door ends:
  //   2. an end signal, the caller's time up or the inactivity limit
  //      passed ends the door; the minutes left are refreshed and, below 7,
  //      warned of (endIfCallIsOver);
  //   3. in a chat, the cursor at column 79 wraps the line (the pass ends);
  //   4. the status lines are drawn again when their clock or their
  //      minutes changed (refreshStatusLines);
  //   5. a key of the sysop's console comes first: F10, his function keys
  //      and the chat's ESC are his, and the pass ends (sysopsKey);
  //   6. else the caller's key; with no key from either side, a wait of
  //      kIdleSlice on the console, the driver and the signals ends the pass;
  //   7. Enter ends the input, or in a chat starts a new line (enter);
  //   8. any other key is typed: backspace, a key not allowed or past the
  //      length dropped, the one key of a one-key input (typed);
  //   9. after Enter, a line end unless the request says none.
  for (;;) {
    showPrompt(in);
    Pass step = Pass::Again;
    while (step == Pass::Again) step = pass(in);
    if (step == Pass::Enter) break;
  }
  if (!request.noLineEnd) NewLines(call, 1);
  return call.session.inputText;
}

void DoorInput(std::string_view prompt, float lineEnds, float maxLength, float colour) {
  Door& call = TheDoor();
  DoorSession& session = call.session;
  DoorInput(call, {.prompt = prompt,
                   .lineEnds = lineEnds,
                   .maxLength = maxLength,
                   .colour = colour,
                   .allowedKeys = std::string_view(session.allowedKeys),
                   .noEcho = session.noEcho,
                   .noLineEnd = session.noLineEnd});
  session.noLineEnd = false;
}
