// The output core: every text goes to the modem for a remote caller and to
// the local screen's window, which shows exactly what the line has taken,
// with the carrier watched at every modem operation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/screen/screen.h"
#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/session/door_session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/console/cp437.h"
#include "platform/signals.h"
#include "sys/sys.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kErase = "\b \b";
constexpr std::size_t kTransmitLimit = 4096;
// How long one wait for the line lasts before the carrier, the caller's time
// and the inactivity limit are looked at again.
constexpr double kDriverWait = 0.05;
constexpr double kIdleSlice = 0.05;

bool localMode() {
  return door().baudRate == 1;
}
int port() {
  return static_cast<int>(std::lrint(door().comPort));
}
int rounded(float v) {
  return static_cast<int>(std::lrint(v));
}

void requireCarrier() {
  int carrier = 0;
  CarrierCheck(carrier);
  if (carrier == 0) CarrierLost();
}

// A caller whose line takes nothing more cannot be told anything: the call
// ends for the sysop's eyes only, the session goes local as with a lost
// carrier, and the closing steps write the drop file back.
[[noreturn]] void abandonLine(std::string_view why) {
  LocalColor(12, 0);
  LocalPrint("", 1);
  LocalPrint(why, 1);
  door().baudRate = 1;
  DoorClose();
}

// The one bound on every wait for the line: a caller who stops reading
// would hold the door forever, so the wait ends the call like any other wait
// for the caller: at a hang-up or an end signal, when his time is up, and
// when the line has taken nothing for the inactivity limit (measured from
// lastProgress). Then waits a slice for the driver to move.
void waitASlice(double lastProgress) {
  requireCarrier();
  if (MinutesLeft() <= 0) abandonLine("Sorry, but your time is up!");
  Clock& clock = theClock();
  if (clock.monotonicSeconds() - lastProgress >= door().keyTimeout)
    abandonLine("Sorry, but your keyboard time has expired!");
  // The idle wait wakes on the driver's changes and the end signals, and
  // keeps the sysop's screen drawn while the line is slow.
  clock.idle(kDriverWait);
}

// Blocks until the line has taken enough of the transmit ring that
// `pending` bytes or fewer wait in it.
void waitForLine(int pending) {
  int sent = 0, waiting = 0;
  if (ComOutStatus(port(), sent, waiting) != kComOk || waiting <= pending) return;
  Clock& clock = theClock();
  double lastProgress = clock.monotonicSeconds();
  for (;;) {
    waitASlice(lastProgress);
    const int before = waiting;
    if (ComOutStatus(port(), sent, waiting) != kComOk || waiting <= pending) return;
    if (sent > 0 || waiting < before) lastProgress = clock.monotonicSeconds();
  }
}

// The caller's bytes of `text`: code page 437 as it stands, or as UTF-8 for
// a caller whose terminal speaks it (box drawing and accents as their
// Unicode forms; controls and escape sequences are ASCII and pass
// unchanged). `ends`, when given, gets the end of each character's bytes.
std::string_view callersBytes(std::string_view text, std::string& translated,
                              std::vector<std::size_t>* ends) {
  if (!door().utf8Caller) return text;
  translated.clear();
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80)
      translated += c;
    else
      cp437::appendUtf8(translated, byte);
    if (ends != nullptr) ends->push_back(translated.size());
  }
  return translated;
}

// Sends text to the caller and writes to the sysop's window exactly what the
// line has taken of it, in order, as the line takes it: the whole text in
// one write where the line takes it all, and what it does not take as soon
// as it has room. Returns once the line has taken it all.
void sendShown(std::string_view text) {
  if (text.empty()) return;
  if (localMode()) {
    LocalPrint(text, 0);
    return;
  }
  requireCarrier();
  std::string translated;
  std::vector<std::size_t> ends;
  const std::string_view wire = callersBytes(text, translated, &ends);
  // What the line takes from here on is this text's (the count of sent
  // bytes starts again with the wait).
  waitForLine(0);
  std::size_t queued = 0, taken = 0, shown = 0;
  Clock& clock = theClock();
  double lastProgress = 0;
  bool waited = false;
  for (;;) {
    int sent = 0, waiting = 0;
    ComStatus status = ComOutStatus(port(), sent, waiting);
    if (status == kComOk && queued < wire.size()) {
      const std::size_t room = static_cast<std::size_t>(kRingSize - waiting);
      const std::size_t piece = std::min(wire.size() - queued, room);
      if (piece > 0) status = ComSend(port(), wire.substr(queued, piece));
      if (status == kComOk) queued += piece;
      int more = 0;
      if (status == kComOk) status = ComOutStatus(port(), more, waiting);
      sent += more;
    }
    if (status != kComOk) {
      // A port the driver will not write to takes nothing; the sysop still
      // sees the text, as the door has always shown it.
      LocalPrint(text.substr(shown), 0);
      return;
    }
    taken += static_cast<std::size_t>(sent);
    std::size_t upTo = taken;
    if (!ends.empty()) {
      upTo = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), taken) -
                                      ends.begin());
    }
    if (upTo > shown) {
      LocalPrint(text.substr(shown, upTo - shown), 0);
      shown = upTo;
    }
    if (shown >= text.size()) return;
    if (!waited || sent > 0) lastProgress = clock.monotonicSeconds();
    waited = true;
    waitASlice(lastProgress);
  }
}

int currentColumn() {
  int row = 0, col = 0;
  WinGetCursor(door().currentWindow, row, col);
  return col;
}

int hexValue(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  char c = text[at];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

}  // namespace

void CarrierCheck(int& result) {
  if (localMode()) {
    result = 1;
    return;
  }
  // A hang-up or termination signal is a lost carrier, even on lines that
  // never report one (boards that only send SIGHUP).
  if (signals::endRequested()) {
    result = 0;
    return;
  }
  ModemBits bits;
  ComModemBits(port(), bits);
  result = bits.dcd == 1 ? 1 : 0;
}

void CarrierLost() {
  LocalColor(12, 0);
  LocalPrint("", 1);
  LocalPrint("Carrier Dropped...", 1);
  door().baudRate = 1;
  DoorClose();
}

void DrainOutput() {
  if (localMode()) return;
  waitForLine(0);
}

void ModemSend(std::string_view text) {
  if (localMode()) return;
  requireCarrier();
  std::string translated;
  text = callersBytes(text, translated, nullptr);
  // The kit never sends this much at once; a longer text goes in pieces
  // rather than waiting for room that can never come.
  do {
    std::string_view piece = text.substr(0, std::min(text.size(), kTransmitLimit / 2));
    text.remove_prefix(piece.size());
    waitForLine(static_cast<int>(kTransmitLimit - 1 - piece.size()));
    ComSend(port(), piece);
    DrainOutput();
  } while (!text.empty());
}

void DoorDelay(float seconds) {
  // Measured on the monotonic clock, so a delay that crosses midnight still
  // lasts its full length.
  Clock& clock = theClock();
  double end = clock.monotonicSeconds() + seconds;
  for (;;) {
    if (signals::endRequested()) CarrierLost();
    requireCarrier();
    double left = end - clock.monotonicSeconds();
    if (left <= 0) return;
    clock.idle(std::min(left, kIdleSlice));
  }
}

void ModemKeyCount(int& count) {
  count = 0;
  if (localMode()) return;
  requireCarrier();
  ComInCount(port(), count);
}

void ModemGetKey(std::string& key) {
  if (localMode()) return;
  requireCarrier();
  int count = 0;
  ComInCount(port(), count);
  if (count > 0) {
    ComStatus status = kComOk;
    key = ComRead(port(), 1, status);
  }
}

void LocalPrint(std::string_view text, float lineEnd) {
  if (lineEnd == 1) {
    std::string line(text);
    line += kLineEnd;
    WinWrite(door().currentWindow, line);
  } else {
    WinWrite(door().currentWindow, text);
  }
}

void LocalColor(float foreground, float background) {
  WinSetAttr(door().currentWindow, MakeAttr(rounded(foreground), rounded(background)));
}

void LocalLocate(float row, float column) {
  WinLocate(door().currentWindow, rounded(row), rounded(column));
}

void LocalTab(float column) {
  int spaces = std::max(0, rounded(column) - currentColumn());
  if (spaces > 0) LocalPrint(std::string(spaces, ' '), 0);
}

void DoorLocate(float row, float column) {
  if (!CallerHasAnsi(door())) return;
  std::string seq = "\x1b[" + TrimBoth(NumberText(row)) + ";" + TrimBoth(NumberText(column)) + "f";
  LocalLocate(std::min(row, 23.0f), std::min(column, 80.0f));
  if (!localMode()) ModemSend(seq);
}

void DoorCls() {
  door().currentWindow = 1;
  // Repaints the local attribute with the current colours; the sequence
  // itself is not sent (the form feed clears the caller's screen).
  AnsiColor(door().foreColor, door().backColor);
  WinClear(1);
  if (!localMode()) ModemSend("\f");
  DrawStatusLine();
}

void NewLines(float n) {
  for (int i = 1; i <= n; ++i) sendShown(kLineEnd);
}

void EraseToColumn(float column) {
  int times = currentColumn() - rounded(column);
  for (int i = 0; i < times; ++i) sendShown(kErase);
}

void EraseLine() {
  EraseToColumn(1);
}

void BackSpace(std::string& buffer) {
  if (buffer.empty()) return;
  buffer.pop_back();
  sendShown(kErase);
}

void EchoKey(std::string_view key) {
  if (door().noEcho == 1) return;
  std::string_view shown = door().echoMask.empty() ? key : std::string_view(door().echoMask);
  sendShown(shown);
}

void DoorBeep() {
  if (door().pageBellOn == -1) console::beep();
  ModemSend("\a");
}

namespace {

// How many line ends NewLines(n) sends.
int lineEndCount(float n) {
  int count = 0;
  for (int i = 1; i <= n; ++i) ++count;
  return count;
}

// EmitText, then `lineEnds` line ends; these go in one write with the text's
// last run when it ends with plain text (a display file's line and its line
// end are one run).
void emitText(std::string_view text, int lineEnds) {
  DrawStatusLine();
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] != '@') {
      // The run up to the next code goes in one piece; the sysop's screen
      // shows it as the line takes it, so both screens stay in step.
      const std::size_t code = std::min(text.find('@', i), n);
      if (code == n && lineEnds > 0) {
        std::string run(text.substr(i));
        for (; lineEnds > 0; --lineEnds) run += kLineEnd;
        sendShown(run);
      } else {
        sendShown(text.substr(i, code - i));
      }
      i = code;
      continue;
    }
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (next == 'X') {
      char code = i + 2 < n ? text[i + 2] : '\0';
      if (code == 'b') {
        LocalColor(door().foreColor + 16, door().backColor);
        i += 3;
      } else if (code == 'i') {
        LocalColor(door().backColor, door().foreColor);
        i += 3;
      } else if (code == 'n') {
        LocalColor(door().foreColor, door().backColor);
        i += 3;
      } else {
        int background = hexValue(text, i + 2);
        int foreground = hexValue(text, i + 3);
        ModemSend(AnsiColor(static_cast<float>(foreground), static_cast<float>(background)));
        i += 4;
      }
      continue;
    }
    if (next == '@') {
      i += 2;
      continue;
    }
    std::size_t close = text.find('@', i + 1);
    if (close == std::string_view::npos) {
      i += 2;  // a lone "@" goes, with the character after it
      continue;
    }
    std::string value = ExpandMacro(text.substr(i, close - i + 1));
    sendShown(value);
    i = close + 1;
  }
  for (; lineEnds > 0; --lineEnds) sendShown(kLineEnd);
}

}  // namespace

void PrintCodes(std::string_view text, float lineEnds) {
  emitText(text, lineEndCount(lineEnds));
}

void DoorPrint(std::string_view text, float beep, float lineEnds, float colour) {
  ModemSend(AnsiColor(colour, door().backColor));
  if (door().warnGuard != "N") {
    door().minutesLeft = MinutesLeft();
    TimeWarnings(door().minutesLeft);
  } else {
    door().warnGuard = "Y";
  }
  if (beep == 1) {
    emitText(text, 0);
    DoorBeep();
    NewLines(lineEnds);
  } else {
    emitText(text, lineEndCount(lineEnds));
  }
}

void EmitText(std::string_view text) {
  emitText(text, 0);
}
