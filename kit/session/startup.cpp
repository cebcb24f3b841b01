// Start-up: the command line, the configuration file's first four lines, the
// drop-file kind, the steps every drop-file reader shares, and the opening of
// the caller's line.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/screen/screen.h"
#include "driver/serial/serial.h"
#include "kit/door/door.h"
#include "kit/exit/door_exit.h"
#include "kit/session/boards.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/handback.h"
#include "kit/session/session.h"
#include "kit/session/wwiv_user.h"
#include "kit/terminal/terminal.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "platform/line/connect.h"
#include "platform/line/descriptor.h"
#include "sys/sys.h"

namespace {

// Speeds above what a signed 16-bit code holds go to the driver as minus the
// speed divided by 100. 57600 is among them: the driver knows it only as -576,
// so its low 16 bits would refuse every caller at that common speed.
struct SpeedCode {
  std::int32_t speed;
  int code;
};
constexpr SpeedCode kSpeedCodes[] = {{38400, -384}, {57600, -576}, {76800, -768}, {115200, -1152}};

// The four lines the kit reads from the configuration file.
constexpr const char* kConfigLines[] = {"drop file path", "board name", "sysop first name",
                                        "sysop last name"};

constexpr const char* kExampleLine1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
constexpr const char* kExampleLine2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

std::string kindFromPath(std::string_view path) {
  return DropKindOf(DropKindFromName(path)).keyword;
}

// A port number read from a drop file as an int: rounded, NaN as 0, and a
// value beyond what an int holds as the nearest int (the port table refuses
// it as it refuses any port outside 1-16).
int portNumber(float value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(static_cast<double>(value));
  return static_cast<int>(std::clamp(rounded, -2147483648.0, 2147483647.0));
}

// The numeric value of the leading characters of a text, as the door reads
// numbers: leading blanks skipped, "&H" for hexadecimal, else an optional sign
// and decimal digits; 0 when there is no number.
long leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  long value = 0;
  if (i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
      value = value * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
      if (value > 0xFFFFFF) break;
    }
    return value;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 0xFFFFFF) break;
  }
  return negative ? -value : value;
}

// A driver status in words, for the sysop's line after the number.
std::string ComStatusWords(ComStatus status) {
  switch (status) {
    case ComStatus::BadPort:
      return "no port 1 to 16";
    case ComStatus::BadBaud:
      return "a speed the driver does not know";
    case ComStatus::NoUart:
      return "no line answers there (missing, not a terminal or serial device, or not permitted)";
    case ComStatus::NoBlock:
      return "both port blocks are taken";
    default:
      return "the driver refused it";
  }
}

// A status as the door prints a number: a blank in front when not negative.
std::string statusText(int status) {
  return (status >= 0 ? " " : "") + std::to_string(status);
}

// The command tail and its original-case twin, cut in step so that a value
// can be taken from the original at the position found in the capitals.
struct Tail {
  std::string upper;
  std::string original;

  void cut(std::size_t pos, std::size_t count) {
    upper.erase(pos, count);
    original.erase(pos, count);
  }
  // A keyword with a value: the token runs to the next blank, which goes too.
  // The DOS keywords (IRQ=, ADDR=&H) are found anywhere in the tail; the ones
  // that carry a path or a descriptor only where a word starts, so that a
  // path such as /bbs/device=2/DOOR.SYS is never read as another keyword.
  enum class Where { Anywhere, WordStart };
  bool takeValued(std::string_view keyword, std::string& token, std::string& originalToken,
                  Where where = Where::Anywhere) {
    std::size_t p = upper.find(keyword);
    while (where == Where::WordStart && p != upper.npos && p != 0 && upper[p - 1] != ' ')
      p = upper.find(keyword, p + 1);
    if (p == upper.npos) return false;
    const std::size_t q = upper.find(' ', p);
    const std::size_t length = (q == upper.npos ? upper.size() : q) - p;
    token = upper.substr(p, length);
    originalToken = original.substr(p, length);
    cut(p, q == upper.npos ? length : length + 1);
    return true;
  }
  bool takePlain(std::string_view keyword) {
    const std::size_t p = upper.find(keyword);
    if (p == upper.npos) return false;
    cut(p, keyword.size());
    return true;
  }
};

// How long the door waits for the board to take its connection. A board on
// this machine takes it or refuses it at once.
constexpr int kConnectTimeoutMs = 5000;

// CONNECT=: the board listens on this machine for its door and carries the
// caller's bytes; the connection is the caller's line, with the carrier rules
// of SOCKET= (there while it is open). Neither ENiGMA½ nor WWIV speaks telnet
// there (each keeps the caller's telnet to itself), so the telnet layer is on
// only for the form TELNET:address.
void connectCaller(Door& call, const std::string& value) {
  constexpr std::string_view kTelnet = "TELNET:";
  std::string_view text = value;
  bool telnet = false;
  if (text.size() >= kTelnet.size()) {
    std::string head(text.substr(0, kTelnet.size()));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    telnet = head == kTelnet;
    if (telnet) text.remove_prefix(kTelnet.size());
  }
  outbound::Address address;
  const std::string problem = outbound::parseAddress(text, address);
  if (!problem.empty()) {
    StartupFail(call, {{"Bad address ( CONNECT=" + value + " ): " + problem + "!", 12}});
  }
  int fd = -1;
  if (const int err = outbound::connectTo(address, kConnectTimeoutMs, fd); err != 0) {
    StartupFail(call, {{"Could not connect to ( " + outbound::addressText(address) +
                            " ): " + std::strerror(err) + "!",
                        12}});
  }
  call.session.lineKind = line::Kind::Socket;
  call.session.socketHandle = fd;
  call.session.socketTelnet = telnet;
  call.session.lineFromCommandLine = true;
}

// A hand-back that cannot reach the board is known before the caller
// deposits anything: the sysop reads why, the caller is told before the menu,
// and no minute moves in this call.
void checkHandbackAtStart(Door& call) {
  call.session.handbackRefused.clear();
  if (call.session.board == nullptr || DropKindIs(call.session.dropFileKind, DropKind::Local))
    return;
  if (call.session.board->handBack != HandBack::WwivUserRecord) return;
  wwiv::WwivTimeChannel channel(call.files);
  const wwiv::Problem problem = channel.checkAtStart(call.session);
  if (problem.empty()) return;
  call.session.handbackRefused = problem;
  TellSysop(call, problem + "! The caller can neither deposit nor withdraw.");
}

// A device that cannot be the caller's line ends the start at once: the
// board's node is free again and its log says why, instead of a door that
// talks to a port nobody is on until the caller's idle limit. A caller on
// standard output (a board that hands callers over there while the drop file
// names a port) reads that the door could not reach him.
[[noreturn]] void refuseDevice(Door& call, const std::string& path, const std::string& problem) {
  if (!call.console.isOpen() && !descriptor::sameOpenFile(STDOUT_FILENO, STDERR_FILENO) &&
      (descriptor::isTerminal(STDOUT_FILENO) || descriptor::isOpenSocket(STDOUT_FILENO))) {
    descriptor::writeText(STDOUT_FILENO,
                          "\r\nThe door can not reach your line; please tell the sysop.\r\n");
  }
  const std::string named =
      call.session.devicePath.empty()
          ? ", COM" + std::to_string(portNumber(call.session.comPort)) + ": of the drop file"
          : "";
  StartupFail(call,
              {{"The caller's line ( " + path + named + " ) " + problem + "!", 12},
               {"A caller on a socket or on standard I/O needs SOCKET=, CONNECT= or STDIO", 14}});
}

// The configuration file at `path` as file 1, its first four lines read; it
// stays open for the application, which reads on from line 5. The messages
// name it as the command line did.
void readConfiguration(Door& call, const std::string& path, const std::string& name) {
  if (call.files.isOpen(1)) call.files.closeFile(1);
  const dosfile::FileCode opened = call.files.openFile(1, path, dosfile::OpenMode::Input, 0, false);
  if (opened != dosfile::FileCode::Ok) {
    StartupFail(call, {{"Configuration file ( " + name + " ) could not be opened" +
                            dosfile::codeText(opened) + ": " +
                            dosfile::FailureReason(call.files.lastFailure()) + "!",
                        12}});
  }
  std::string* fields[] = {&call.session.dropFilePath, &call.session.boardName,
                           &call.session.sysopFirstName, &call.session.sysopLastName};
  for (int i = 0; i < 4; ++i) {
    if (call.files.readLine(1, *fields[i]) != dosfile::FileCode::Ok) {
      // A short file would leave the session without a sysop or a drop file;
      // say which line is missing instead of stopping on a bare read error.
      StartupFail(
          call,
          {{"Configuration file ( " + name + " ) has no line " + std::to_string(i + 1) + " (" +
                kConfigLines[i] + ")!",
            12},
           {"Lines 1 to 4: drop file path, board name, sysop first name, sysop last name", 14}});
    }
  }
}

}  // namespace

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

CommandLine ParseCommandLine(std::string_view commandTail) {
  CommandLine line;
  std::string_view text = commandTail;
  const std::size_t end = text.find_first_of(std::string_view("\0\r", 2));
  if (end != text.npos) text = text.substr(0, end);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);

  Tail tail{std::string(text), std::string(text)};
  for (char& c : tail.upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }

  const std::size_t blank = tail.upper.find(' ');
  const std::size_t p = blank == tail.upper.npos ? tail.upper.size() : blank + 1;
  line.configName = tail.upper.substr(0, p);
  tail.cut(0, p);

  // Keywords with a value go first, so that nothing in a path (a directory
  // named LOCAL, say) can be read as a plain keyword.
  std::string token;
  std::string original;
  if (tail.takeValued("DEVICE=", token, original, Tail::Where::WordStart)) {
    line.device = true;
    line.devicePath = original.substr(7);
  }
  if (tail.takeValued("DROPFILE=", token, original, Tail::Where::WordStart)) {
    line.dropFile = true;
    line.dropFilePath = original.substr(9);
  }
  tail.takeValued("IRQ=", line.irqToken, original);
  tail.takeValued("ADDR=&H", line.addressToken, original);
  if (tail.takeValued("SOCKET=", token, original, Tail::Where::WordStart)) {
    line.socket = true;
    line.socketText = token.substr(7);
  }
  if (tail.takeValued("CONNECT=", token, original, Tail::Where::WordStart)) {
    line.connect = true;
    line.connectText = original.substr(8);
  }
  if (tail.takeValued("BOARD=", token, original, Tail::Where::WordStart)) {
    line.board = true;
    line.boardName = token.substr(6);
  }

  line.ps2 = tail.takePlain("PS2");
  for (const char* keyword : DropKindKeywords()) {
    if (tail.takePlain(keyword)) line.kind = keyword;
  }
  line.network = tail.takePlain("NETWORK");
  line.stdio = tail.takePlain("STDIO");
  line.utf8 = tail.takePlain("UTF8");
  std::size_t start = 0;
  const std::string& rest = tail.original;
  while (start < rest.size()) {
    const std::size_t stop = std::min(rest.find(' ', start), rest.size());
    if (stop > start) line.unknownWords.push_back(rest.substr(start, stop - start));
    start = stop + 1;
  }
  return line;
}

std::string NearestKeyword(std::string_view word) {
  std::string upperWord(word);
  for (char& c : upperWord) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::size_t equals = upperWord.find('=');
  const bool valued = equals != std::string::npos;
  if (valued) upperWord.resize(equals + 1);
  std::vector<std::string> keywords = {"DEVICE=", "DROPFILE=", "IRQ=",   "ADDR=&H",
                                       "SOCKET=", "CONNECT=",  "BOARD=", "PS2",
                                       "NETWORK", "STDIO",     "UTF8"};
  for (const char* keyword : DropKindKeywords()) keywords.emplace_back(keyword);
  // Optimal string alignment distance: a swap of two letters counts as one.
  const auto distance = [](std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
    return d[a.size()][b.size()];
  };
  std::string best;
  std::size_t bestDistance = 3;
  for (const std::string& keyword : keywords) {
    if ((keyword.back() == '=' || keyword == "ADDR=&H") != valued) continue;
    const std::size_t near = distance(upperWord, keyword);
    if (near < bestDistance && near < keyword.size()) {
      best = keyword;
      bestDistance = near;
    }
  }
  return best;
}

std::string CutText(std::string_view text, int first, int last) {
  std::string result;
  if (first > 1) result = text.substr(0, std::min<std::size_t>(first - 1, text.size()));
  if (last < 0) last = 0;
  if (static_cast<std::size_t>(last) < text.size()) result += text.substr(last);
  return result;
}

void StartupFail(Door& call, std::initializer_list<ColouredLine> lines) {
  std::string report;
  for (const ColouredLine& line : lines) {
    report += line.text + "\n";
    // Without a sysop console the screen lives in memory only: the BBS's log
    // (stderr) and the door's own are where a sysop reads why it did not start.
    TellSysop(call, line.text, static_cast<float>(line.colour));
  }
  call.files.closeAllFiles();
  throw DoorExit{false, report};
}

void UseBoard(DoorSession& session, const Board& board) {
  session.board = &board;
  // WWIV's STDIO doors and every door of IcyBoard and Envy have the caller
  // on stdio, whatever drop file the board writes; a line named on the
  // command line (WWIV's socket doors) still wins.
  if (board.callerOnStdio && !session.lineFromCommandLine) {
    session.lineKind = line::Kind::Stdio;
    session.lineFromCommandLine = true;
  }
}

void BeginReader(Door& call) {
  call.session.dataBits = 8;
  call.session.sysopFullName = call.session.sysopFirstName + " " + call.session.sysopLastName;
  if (FileExists(call, call.session.dropFilePath) != -1) {
    StartupFail(call, {{"Could not find ( " + call.session.dropFilePath + " )!", 12}});
  }
}

namespace {

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A drop file without the caller's name cannot be a real call: the account
// would be opened under an empty name. The caller hears why the door ends at
// once (a line that takes nothing is no reason to go on: the start ends all
// the same), the sysop reads which file it was, and nothing is written back.
[[noreturn]] void refuseNameless(Door& call) {
  try {
    PrintCodes(call, "The BBS gave this door no name for you, so it cannot open your", 1);
    PrintCodes(call, "account. Returning you to the BBS.", 1);
  } catch (const DoorExit&) {
  }
  StartupFail(
      call,
      {{"Drop file ( " + call.session.dropFilePath + " ) gives no name for the caller!", 12}});
}

}  // namespace

void RequireCallerName(Door& call) {
  if (blank(call.session.userName)) refuseNameless(call);
}

void FinishReader(Door& call, std::string_view irqToken, std::string_view addressToken) {
  if (!IsLocal(call.session)) OpenCallerPort(call, irqToken, addressToken);
  StartSessionTime(call.session, call.clocks.clock(), call.session.minutesAtEntry);
  call.session.minutesLeft = MinutesLeft(call.session, call.clocks.clock());
  call.session.startTime = call.clocks.clock().timeText().substr(0, 5);
  call.session.isSysop =
      call.session.userFirstName == "Sysop" || call.session.userName == call.session.sysopFullName;
  call.session.foreColor = 7;
}

CallerPortSettings CallerPortFor(const LineRecord& record, std::string_view irqToken,
                                 std::string_view addressToken) {
  CallerPortSettings settings;
  settings.port = portNumber(record.comPort);
  if (!irqToken.empty()) {
    settings.irq =
        static_cast<int>(leadingNumber(irqToken.substr(std::min<std::size_t>(4, irqToken.size()))));
  }
  if (!addressToken.empty()) {
    settings.address = static_cast<int>(
        leadingNumber(addressToken.substr(std::min<std::size_t>(5, addressToken.size()))));
  }
  settings.setAddress = settings.irq != 0 && settings.address != 0;

  settings.speed = static_cast<std::int16_t>(record.baudRate & 0xFFFF);
  for (const SpeedCode& row : kSpeedCodes) {
    if (row.speed == record.baudRate) settings.speed = row.code;
  }
  settings.parity = record.dataBits == 7 ? 2 : 0;
  settings.dataBits = record.dataBits == 7 ? 7 : 8;

  settings.backing.kind = record.lineKind;
  if (record.lineKind == line::Kind::Device) settings.backing.devicePath = record.devicePath;
  if (record.lineKind == line::Kind::Socket) {
    settings.backing.socketFd = record.socketHandle;
    settings.backing.telnet = record.socketTelnet;
  }
  // A line on stdio or a socket has no port of its own: it takes port 1 when
  // the drop file names none.
  if (record.lineKind != line::Kind::Device && settings.port < 1) settings.port = 1;
  return settings;
}

void OpenCallerPort(Door& call, std::string_view irqToken, std::string_view addressToken) {
  const CallerPortSettings settings = CallerPortFor(call.session, irqToken, addressToken);
  call.session.comPort = static_cast<float>(settings.port);  // what the rest of the door talks to
  if (settings.setAddress) {
    if (call.serial.ComSetAddress(settings.port, settings.address, settings.irq) != ComStatus::Ok) {
      StartupFail(call, {{"Not able to set new IRQ and Address", 12}});
    }
  }
  if (settings.backing.kind == line::Kind::Device && settings.port >= 1) {
    const std::string path = DevicePathOf(settings.port, settings.backing);
    if (const std::string problem = descriptor::callerLineProblem(path); !problem.empty())
      refuseDevice(call, path, problem);
  }
  // The frame may have taken a terminal on stdio for the sysop's console
  // before the drop file could say that the caller is there (DOOR32.SYS does).
  // The caller's line wins: the console gives the terminal back and stops
  // waking the door for its input, which the line reads from now on.
  if (settings.backing.kind == line::Kind::Stdio && !call.stderrOfStdioAsked &&
      (descriptor::isTerminal(STDERR_FILENO) ||
       descriptor::sameOpenFile(STDERR_FILENO, STDOUT_FILENO))) {
    // Standard error goes to the caller's terminal as the line does: the
    // sysop's words go to the door's log and the system log instead.
    call.stderrIsCaller = true;
  }
  if (settings.backing.kind == line::Kind::Stdio && call.console.isOpen()) {
    call.console.restore();
    call.wakes.removeWakeFd(STDIN_FILENO);
  }
  // A line the board named that cannot be one ends the start with its path
  // or handle and the system's reason, not with a bare driver status.
  if (settings.backing.kind == line::Kind::Socket) {
    if (const std::string problem = descriptor::socketProblem(settings.backing.socketFd);
        !problem.empty()) {
      StartupFail(call, {{"The caller's socket ( " + std::to_string(settings.backing.socketFd) +
                              " ) cannot be used: " + problem + "!",
                          12},
                         {"SOCKET= needs the descriptor the board hands the door open.", 14}});
    }
  }
  ComStatus status = call.serial.ComSetBacking(settings.port, settings.backing);
  if (status == ComStatus::Ok) {
    status = call.serial.ComOpen(settings.port, settings.speed, settings.parity, settings.stopBits,
                                 settings.dataBits);
  }
  // A caller on stdio or a socket has no line speed: boards write their
  // connect rate (33600, or 0) into the drop file, which is no speed of the
  // driver's table. Such a line opens at 38400 instead of refusing the caller.
  if (status == ComStatus::BadBaud && settings.backing.kind != line::Kind::Device) {
    status = call.serial.ComOpen(settings.port, -384, settings.parity, settings.stopBits,
                                 settings.dataBits);
  }
  if (status != ComStatus::Ok) {
    std::string line = "the caller's line";
    switch (settings.backing.kind) {
      case line::Kind::Device: {
        const std::string path = settings.backing.devicePath.empty()
                                     ? "/dev/ttyS" + std::to_string(settings.port - 1)
                                     : settings.backing.devicePath;
        const std::string problem = descriptor::deviceProblem(path);
        line = path + (problem.empty() ? std::string() : " (" + problem + ")");
        break;
      }
      case line::Kind::Socket:
        line = "socket " + std::to_string(settings.backing.socketFd);
        break;
      case line::Kind::Stdio:
        line = "standard input and output";
        break;
    }
    StartupFail(call, {{"Error " + statusText(codeNumber(status)) + " opening comm port", 12},
                       {"The line was " + line + ": " + ComStatusWords(status) + ".", 14}});
  }
}

namespace {

// The two windows: the caller area and the status area, both on page 0.
void defineWindows(Door& call) {
  DoorSession& session = call.session;
  call.screen.WinDefine(1, 0, 1, 1, 23, 80);
  call.screen.WinDefine(2, 0, 24, 1, 25, 80);
  call.screen.WinAnsi(1);
  call.screen.WinAnsi(2);
  session.currentWindow = 1;
}

// The configuration file the command line names, found once: the command
// line comes upper-cased, so the name is almost never the file's own
// spelling, and each lookup would scan the directory. Its first four lines
// give the drop file, whose name gives the kind.
void readNamedConfiguration(Door& call, const CommandLine& line) {
  DoorSession& session = call.session;
  const std::string& name = line.configName;
  if (name.empty()) {
    StartupFail(call,
                {{"No configuration file given!", 12}, {kExampleLine1, 14}, {kExampleLine2, 14}});
  }
  if (name == DropKindOf(DropKind::Local).keyword) {
    StartupFail(call, {{"Must still include a configuration file for local mode use!", 12},
                       {kExampleLine1, 14},
                       {kExampleLine2, 14}});
  }
  const std::string config = call.files.resolveDosPath(name);
  if (FileExists(call, config) != -1) {
    StartupFail(call, {{"Configuration file ( " + name + " ) not found!", 12}});
  }
  readConfiguration(call, config, name);
  session.dropFileKind = kindFromPath(session.dropFilePath);
}

// The keywords that name the caller's line, the drop file and the board;
// a bad value ends the start.
void takeLineAndBoard(Door& call, const CommandLine& line) {
  DoorSession& session = call.session;
  if (line.device) {
    session.lineKind = line::Kind::Device;
    session.devicePath = line.devicePath;
    session.lineFromCommandLine = true;
  }
  if (line.dropFile) {
    // One configuration serves every node: the board names each node's drop
    // file on the command line, and its name chooses the kind.
    session.dropFilePath = line.dropFilePath;
    session.dropFileKind = kindFromPath(session.dropFilePath);
  }
  if (line.socket) {
    const std::string& text = line.socketText;
    const bool digits =
        !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == text.npos;
    if (!digits) StartupFail(call, {{"Bad socket handle ( SOCKET=" + text + " )!", 12}});
    session.lineKind = line::Kind::Socket;
    session.socketHandle = std::stoi(text);
    session.lineFromCommandLine = true;
  }
  if (line.connect) connectCaller(call, line.connectText);
  if (line.board) {
    session.board = FindBoard(line.boardName);
    if (session.board == nullptr) {
      std::string names;
      for (const Board& board : Boards())
        names += std::string(names.empty() ? "" : ", ") + board.keyword;
      StartupFail(call, {{"Unknown board ( BOARD=" + line.boardName + " )!", 12},
                         {"Boards known: " + names, 14}});
    }
  }
}

// A word that is no keyword changes nothing, as ever; the sysop hears of
// it, for a mistyped keyword would otherwise leave the door on the wrong
// line without a word.
void reportUnknownWords(Door& call, const CommandLine& line) {
  for (const std::string& word : line.unknownWords) {
    const std::string near = NearestKeyword(word);
    LogForSysop(call, "The command line's " + word + " is no keyword; it is ignored" +
                          (near.empty() ? std::string(".") : " (" + near + "?)."));
  }
}

// The switches of the rest of the tail: the PS/2 port table, the kind's
// keyword, sharing, stdio and UTF-8. Byte-range locks are always there on
// Linux, so the door always runs shared, with the sharing retry of a
// network (NETWORK changes nothing more).
void takeSwitches(Door& call, const CommandLine& line) {
  DoorSession& session = call.session;
  if (line.ps2) call.serial.ComUsePs2Ports();
  if (!line.kind.empty()) session.dropFileKind = line.kind;
  session.networkMode = true;
  call.system.SetShareRetry(5, 2);
  if (line.stdio) {
    session.lineKind = line::Kind::Stdio;
    session.lineFromCommandLine = true;
  }
  if (session.board != nullptr) UseBoard(call.session, *session.board);
  session.utf8Caller = line.utf8;
}

// Start values of the parts that read and show the caller's text.
void startValues(Door& call) {
  DoorSession& session = call.session;
  session.allKeys.clear();
  for (int c = 1; c <= 255; ++c) session.allKeys += static_cast<char>(c);
  session.allowedKeys = session.allKeys;
  session.keyTimeout = 300;
  session.inputColor = 11;
  session.echoMask.clear();
  session.currentWindow = 1;
  session.missingFileMessage = "File not found - Please report to sysop!";
  call.system.SetMissingFileReporter(
      [&call] { DoorPrint(call, call.session.missingFileMessage, 1, 1, 12); });
  session.logonTime = call.clocks.clock().timeText().substr(0, 5);
}

// The kind's reader: the caller from the drop file and his line opened.
void readDropFile(Door& call, const CommandLine& line) {
  const DoorSession& session = call.session;
  if (const DropKindRow* row = FindDropKind(session.dropFileKind); row != nullptr && row->reader)
    row->reader(call, line.irqToken, line.addressToken);
}

}  // namespace

// The start in its order: a fresh record and hand-back, the windows, the
// command line, the configuration file (which names the drop file), the
// command line's line and board (which override the file's), the switches,
// the start values, the drop file (which opens the caller's line), whether
// the board can take minutes back, and the status line. Each step ends the
// start through StartupFail when it cannot be done.
void DoorStart(Door& call, std::string_view commandTail) {
  call.session = DoorSession{};
  DoorSession& session = call.session;
  ResetHandback(call);
  defineWindows(call);
  session.dropFileKind = DropKindOf(kDefaultDropKind).keyword;
  const CommandLine line = ParseCommandLine(commandTail);
  readNamedConfiguration(call, line);
  takeLineAndBoard(call, line);
  reportUnknownWords(call, line);
  takeSwitches(call, line);
  startValues(call);
  readDropFile(call, line);
  checkHandbackAtStart(call);
  session.timeAdjustment = 0;
  DrawStatusLine(call);
}

void DoorStart(std::string_view commandTail) {
  DoorStart(TheDoor(), commandTail);
}
