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
#include "kit/record/door_session.h"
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

bool localMode(Door& call) {
  return IsLocal(call.session);
}
int port(Door& call) {
  return static_cast<int>(std::lrint(call.session.comPort));
}
int rounded(float v) {
  return static_cast<int>(std::lrint(v));
}

void requireCarrier(Door& call) {
  int carrier = 0;
  CarrierCheck(call, carrier);
  if (carrier == 0) CarrierLost(call);
}

// A caller whose line takes nothing more cannot be told anything: the call
// ends for the sysop's eyes only, the session goes local as with a lost
// carrier, and the closing steps write the drop file back.
[[noreturn]] void abandonLine(Door& call, std::string_view why) {
  LocalColor(call, 12, 0);
  LocalPrint(call, "", 1);
  LocalPrint(call, why, 1);
  call.session.baudRate = 1;
  DoorClose();
}

// The one bound on every wait for the line: a caller who stops reading
// would hold the door forever, so the wait ends the call like any other wait
// for the caller: at a hang-up or an end signal, when his time is up, and
// when the line has taken nothing for the inactivity limit (measured from
// lastProgress). Then waits a slice for the driver to move.
void waitASlice(Door& call, double lastProgress) {
  requireCarrier(call);
  if (MinutesLeft(call.session, call.clocks.clock()) <= 0)
    abandonLine(call, "Sorry, but your time is up!");
  Clock& clock = call.clocks.clock();
  if (clock.monotonicSeconds() - lastProgress >= call.session.keyTimeout)
    abandonLine(call, "Sorry, but your keyboard time has expired!");
  // The idle wait wakes on the driver's changes and the end signals, and
  // keeps the sysop's screen drawn while the line is slow.
  clock.idle(kDriverWait);
}

// Blocks until the line has taken enough of the transmit ring that
// `pending` bytes or fewer wait in it.
void waitForLine(Door& call, int pending) {
  int sent = 0, waiting = 0;
  if (call.serial.ComOutStatus(port(call), sent, waiting) != ComStatus::Ok || waiting <= pending)
    return;
  Clock& clock = call.clocks.clock();
  double lastProgress = clock.monotonicSeconds();
  for (;;) {
    waitASlice(call, lastProgress);
    const int before = waiting;
    if (call.serial.ComOutStatus(port(call), sent, waiting) != ComStatus::Ok || waiting <= pending)
      return;
    if (sent > 0 || waiting < before) lastProgress = clock.monotonicSeconds();
  }
}

// The caller's bytes of `text`: code page 437 as it stands, or as UTF-8 for
// a caller whose terminal speaks it (box drawing and accents as their
// Unicode forms; controls and escape sequences are ASCII and pass
// unchanged). `ends`, when given, gets the end of each character's bytes.
std::string_view callersBytes(Door& call, std::string_view text, std::string& translated,
                              std::vector<std::size_t>* ends) {
  if (!call.session.utf8Caller) return text;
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
void sendShown(Door& call, std::string_view text) {
  if (text.empty()) return;
  if (localMode(call)) {
    LocalPrint(call, text, 0);
    return;
  }
  requireCarrier(call);
  std::string translated;
  std::vector<std::size_t> ends;
  const std::string_view wire = callersBytes(call, text, translated, &ends);
  // What the line takes from here on is this text's (the count of sent
  // bytes starts again with the wait).
  waitForLine(call, 0);
  std::size_t queued = 0, taken = 0, shown = 0;
  Clock& clock = call.clocks.clock();
  double lastProgress = 0;
  bool waited = false;
  for (;;) {
    int sent = 0, waiting = 0;
    ComStatus status = call.serial.ComOutStatus(port(call), sent, waiting);
    if (status == ComStatus::Ok && queued < wire.size()) {
      const std::size_t room = static_cast<std::size_t>(kRingSize - waiting);
      const std::size_t piece = std::min(wire.size() - queued, room);
      if (piece > 0) status = call.serial.ComSend(port(call), wire.substr(queued, piece));
      if (status == ComStatus::Ok) queued += piece;
      int more = 0;
      if (status == ComStatus::Ok) status = call.serial.ComOutStatus(port(call), more, waiting);
      sent += more;
    }
    if (status != ComStatus::Ok) {
      // A port the driver will not write to takes nothing; the sysop still
      // sees the text, as the door has always shown it.
      LocalPrint(call, text.substr(shown), 0);
      return;
    }
    taken += static_cast<std::size_t>(sent);
    std::size_t upTo = taken;
    if (!ends.empty()) {
      upTo = static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), taken) -
                                      ends.begin());
    }
    if (upTo > shown) {
      LocalPrint(call, text.substr(shown, upTo - shown), 0);
      shown = upTo;
    }
    if (shown >= text.size()) return;
    if (!waited || sent > 0) lastProgress = clock.monotonicSeconds();
    waited = true;
    waitASlice(call, lastProgress);
  }
}

int currentColumn(Door& call) {
  int row = 0, col = 0;
  call.screen.WinGetCursor(call.session.currentWindow, row, col);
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

void CarrierCheck(Door& call, int& result) {
  if (localMode(call)) {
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
  call.serial.ComModemBits(port(call), bits);
  result = bits.dcd == 1 ? 1 : 0;
}

void CarrierLost(Door& call) {
  LocalColor(call, 12, 0);
  LocalPrint(call, "", 1);
  LocalPrint(call, "Carrier Dropped...", 1);
  call.session.baudRate = 1;
  DoorClose();
}

void DrainOutput(Door& call) {
  if (localMode(call)) return;
  waitForLine(call, 0);
}

void ModemSend(Door& call, std::string_view text) {
  if (localMode(call)) return;
  requireCarrier(call);
  std::string translated;
  text = callersBytes(call, text, translated, nullptr);
  // The kit never sends this much at once; a longer text goes in pieces
  // rather than waiting for room that can never come.
  do {
    std::string_view piece = text.substr(0, std::min(text.size(), kTransmitLimit / 2));
    text.remove_prefix(piece.size());
    waitForLine(call, static_cast<int>(kTransmitLimit - 1 - piece.size()));
    call.serial.ComSend(port(call), piece);
    DrainOutput(call);
  } while (!text.empty());
}

void DoorDelay(Door& call, float seconds) {
  // Measured on the monotonic clock, so a delay that crosses midnight still
  // lasts its full length.
  Clock& clock = call.clocks.clock();
  double end = clock.monotonicSeconds() + seconds;
  for (;;) {
    if (signals::endRequested()) CarrierLost(call);
    requireCarrier(call);
    double left = end - clock.monotonicSeconds();
    if (left <= 0) return;
    clock.idle(std::min(left, kIdleSlice));
  }
}

void ModemKeyCount(Door& call, int& count) {
  count = 0;
  if (localMode(call)) return;
  requireCarrier(call);
  call.serial.ComInCount(port(call), count);
}

void ModemGetKey(Door& call, std::string& key) {
  if (localMode(call)) return;
  requireCarrier(call);
  int count = 0;
  call.serial.ComInCount(port(call), count);
  if (count > 0) {
    ComStatus status = ComStatus::Ok;
    key = call.serial.ComRead(port(call), 1, status);
  }
}

void LocalPrint(Door& call, std::string_view text, float lineEnd) {
  if (lineEnd == 1) {
    std::string line(text);
    line += kLineEnd;
    call.screen.WinWrite(call.session.currentWindow, line);
  } else {
    call.screen.WinWrite(call.session.currentWindow, text);
  }
}

void LocalColor(Door& call, float foreground, float background) {
  call.screen.WinSetAttr(call.session.currentWindow,
                         MakeAttr(rounded(foreground), rounded(background)));
}

void LocalLocate(Door& call, float row, float column) {
  call.screen.WinLocate(call.session.currentWindow, rounded(row), rounded(column));
}

void LocalTab(Door& call, float column) {
  int spaces = std::max(0, rounded(column) - currentColumn(call));
  if (spaces > 0) LocalPrint(call, std::string(spaces, ' '), 0);
}

void DoorLocate(Door& call, float row, float column) {
  if (!CallerHasAnsi(call.session)) return;
  std::string seq = "\x1b[" + TrimBoth(NumberText(row)) + ";" + TrimBoth(NumberText(column)) + "f";
  LocalLocate(call, std::min(row, 23.0f), std::min(column, 80.0f));
  if (!localMode(call)) ModemSend(call, seq);
}

void DoorCls(Door& call) {
  call.session.currentWindow = 1;
  // Repaints the local attribute with the current colours; the sequence
  // itself is not sent (the form feed clears the caller's screen).
  AnsiColor(call, call.session.foreColor, call.session.backColor);
  call.screen.WinClear(1);
  if (!localMode(call)) ModemSend(call, "\f");
  DrawStatusLine(call);
}

void NewLines(Door& call, float n) {
  for (int i = 1; i <= n; ++i) sendShown(call, kLineEnd);
}

void EraseToColumn(Door& call, float column) {
  int times = currentColumn(call) - rounded(column);
  for (int i = 0; i < times; ++i) sendShown(call, kErase);
}

void EraseLine(Door& call) {
  EraseToColumn(call, 1);
}

void BackSpace(Door& call, std::string& buffer) {
  if (buffer.empty()) return;
  buffer.pop_back();
  sendShown(call, kErase);
}

void EchoKey(Door& call, std::string_view key, bool hidden, std::string_view mask) {
  if (hidden) return;
  sendShown(call, mask.empty() ? key : mask);
}

void EchoKey(Door& call, std::string_view key) {
  EchoKey(call, key, call.session.noEcho, call.session.echoMask);
}

void DoorBeep(Door& call) {
  if (call.session.pageBellOn == BoardSwitch::On) call.console.beep();
  ModemSend(call, "\a");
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
void emitText(Door& call, std::string_view text, int lineEnds) {
  DrawStatusLine(call);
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
        sendShown(call, run);
      } else {
        sendShown(call, text.substr(i, code - i));
      }
      i = code;
      continue;
    }
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (next == 'X') {
      char code = i + 2 < n ? text[i + 2] : '\0';
      if (code == 'b') {
        LocalColor(call, call.session.foreColor + 16, call.session.backColor);
        i += 3;
      } else if (code == 'i') {
        LocalColor(call, call.session.backColor, call.session.foreColor);
        i += 3;
      } else if (code == 'n') {
        LocalColor(call, call.session.foreColor, call.session.backColor);
        i += 3;
      } else {
        int background = hexValue(text, i + 2);
        int foreground = hexValue(text, i + 3);
        ModemSend(call,
                  AnsiColor(call, static_cast<float>(foreground), static_cast<float>(background)));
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
    std::string value = ExpandMacro(call, text.substr(i, close - i + 1));
    sendShown(call, value);
    i = close + 1;
  }
  for (; lineEnds > 0; --lineEnds) sendShown(call, kLineEnd);
}

}  // namespace

void PrintCodes(Door& call, std::string_view text, float lineEnds) {
  emitText(call, text, lineEndCount(lineEnds));
}

void DoorPrint(Door& call, std::string_view text, float beep, float lineEnds, float colour) {
  ModemSend(call, AnsiColor(call, colour, call.session.backColor));
  if (call.session.warnGuard != "N") {
    call.session.minutesLeft = MinutesLeft(call.session, call.clocks.clock());
    TimeWarnings(call, call.session.minutesLeft);
  } else {
    call.session.warnGuard = "Y";
  }
  if (beep == 1) {
    emitText(call, text, 0);
    DoorBeep(call);
    NewLines(call, lineEnds);
  } else {
    emitText(call, text, lineEndCount(lineEnds));
  }
}

void EmitText(Door& call, std::string_view text) {
  emitText(call, text, 0);
}
