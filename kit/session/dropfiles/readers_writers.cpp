// The drop-file readers and writers of the session: the file at the edge,
// the layouts in the pure functions of dropfiles.h.
//
// A drop file that is missing, too short or not of its kind ends the start-up
// with a message that names it and says what was wrong; nothing is written
// back then, since the door ends before its closing steps. At close each
// writer reads the file again and leaves it alone, with a message on the
// sysop's screen, when that read fails: the board's file is never rewritten
// from a read that went wrong. Nor is it ever emptied and written in place:
// the new file is written whole beside it and renamed over it, so a full
// disk or a killed node leaves the board its old file.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "kit/door/door.h"
#include "kit/session/boards.h"
#include "kit/session/drop_kinds.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"

namespace {

// Drop files are a few hundred bytes; a huge file is not one of them, and
// reading it whole would only waste the node's memory.
constexpr long kLargestDropFile = 1 << 20;

// The whole file, or what was wrong with it.
dropfile::Problem readWhole(Door& call, const std::string& path, std::string& bytes) {
  const int number = call.files.lowestFreeFileNumber();
  if (number == 0) return "could not be opened" + codeText(dosfile::FileCode::TooManyFiles) + "!";
  dosfile::FileCode code = call.files.openFile(number, path, dosfile::OpenMode::Binary, 0, false);
  if (code != dosfile::FileCode::Ok) {
    return "could not be opened" + codeText(code) + ": " +
           dosfile::FailureReason(call.files.lastFailure()) + "!";
  }
  long length = 0;
  code = call.files.fileLength(number, length);
  if (code == dosfile::FileCode::Ok && length > kLargestDropFile) {
    call.files.closeFile(number);
    return "is too large for a drop file (" + std::to_string(length) + " bytes)!";
  }
  if (code == dosfile::FileCode::Ok)
    code = call.files.readBytes(number, 0, static_cast<std::size_t>(length), bytes);
  call.files.closeFile(number);
  if (code != dosfile::FileCode::Ok) {
    return "could not be read" + codeText(code) + ": " +
           dosfile::FailureReason(call.files.lastFailure()) + "!";
  }
  return {};
}

std::string named(std::string_view path, const dropfile::Problem& problem) {
  return "Drop file ( " + std::string(path) + " ) " + problem;
}

// A file whose lines show another kind than the one the door was told ends
// the start at once: read as the wrong kind it would give the caller wrong
// fields, and its write-back would turn the board's file into another kind.
void checkKindShown(Door& call, std::string_view bytes, std::string_view expected) {
  const std::string_view shown = dropfile::TextKindShown(bytes);
  if (shown.empty() || shown == expected) return;
  StartupFail(call,
              {{named(call.session.dropFilePath,
                      "reads as a " + std::string(shown) + ", not as the " + std::string(expected) +
                          " of the kind " + call.session.dropFileKind + "!"),
                12},
               {"Give the keyword of its kind, or none when its name says it.", 14}});
}

// Reads the drop file at start-up; any failure ends the door.
std::string readAtStart(Door& call, std::string_view kindName) {
  std::string bytes;
  const dropfile::Problem problem = readWhole(call, call.session.dropFilePath, bytes);
  if (!problem.empty()) StartupFail(call, {{named(call.session.dropFilePath, problem), 12}});
  checkKindShown(call, bytes, kindName);
  return bytes;
}

void checkAtStart(Door& call, const dropfile::Problem& problem) {
  if (!problem.empty()) StartupFail(call, {{named(call.session.dropFilePath, problem), 12}});
}

// A writer that cannot do its work says so on the sysop's screen; the
// board's file is then the one it was.
void reportAtClose(Door& call, std::string_view path, const dropfile::Problem& problem) {
  TellSysop(call, named(path, problem) + " It was not rewritten.");
}

// The common last steps, then the caller's name, which every drop file must
// give (the port is open by then, so the caller hears why he goes back).
void finishReading(Door& call, std::string_view irqToken, std::string_view addressToken) {
  FinishReader(call, irqToken, addressToken);
  RequireCallerName(call);
}

using TextParse = dropfile::Problem (*)(std::string_view, DoorSession&);

void readText(Door& call, TextParse parse, std::string_view kindName, std::string_view irqToken,
              std::string_view addressToken) {
  BeginReader(call);
  checkAtStart(call, parse(readAtStart(call, kindName), call.session));
  finishReading(call, irqToken, addressToken);
}

// The caller's minutes the new file gives the board: the door's count and
// the hand-back's change.
float minutesWritten(const dropfile::WriteBackInput& in) {
  return in.minutesLeft + in.netChange;
}

template <dropfile::Problem (*format)(std::string_view, const DoorSession&, float, std::string&)>
dropfile::Problem newText(const dropfile::WriteBackInput& in, std::string& out) {
  return format(in.readBack, in.session, minutesWritten(in), out);
}

// Record 1 is changed in its written-back fields; the bytes after it stay
// as they are.
template <void (*format)(const dropfile::WriteBackInput& in, std::string& record)>
dropfile::Problem newPcb(const dropfile::WriteBackInput& in, std::string& out) {
  if (dropfile::Problem problem = dropfile::CheckPcbRecord(in.readBack); !problem.empty())
    return problem;
  out = std::string(in.readBack);
  std::string record = out.substr(0, dropfile::kPcbRecordLength);
  format(in, record);
  out.replace(0, record.size(), record);
  return {};
}

void formatPcb14(const dropfile::WriteBackInput& in, std::string& record) {
  dropfile::FormatPcb14(in.session, in.session.timeAdjustment + in.netChange, record);
}

void formatPcb12(const dropfile::WriteBackInput& in, std::string& record) {
  dropfile::FormatPcb12(in.session, minutesWritten(in), record);
}

}  // namespace

// DOOR.SYS as the kind writes it; on Synchronet's plain read-back its line
// 42 carries the time credit moved by the handback, and the lines Synchronet
// reads into the user's record stay as the board wrote them.
dropfile::Problem NewDoorSys(const dropfile::WriteBackInput& in, std::string& out) {
  if (dropfile::Problem problem =
          dropfile::FormatDoorSys(in.readBack, in.session, minutesWritten(in), out);
      !problem.empty())
    return problem;
  const DoorSession& session = in.session;
  if (session.board == nullptr || session.board->handBack != HandBack::SbbsReadBack ||
      session.sbbsTimeCredit < 0)
    return {};
  const std::string formatted = std::move(out);
  const long credit = session.sbbsTimeCredit + std::lround(in.netChange);
  return dropfile::FormatSbbsDoorSys(in.readBack, formatted, credit, out);
}

dropfile::Problem NewDoor32(const dropfile::WriteBackInput& in, std::string& out) {
  const bool inSeconds = in.session.board != nullptr && in.session.board->door32.minutesInSeconds;
  return dropfile::FormatDoor32(in.readBack, minutesWritten(in), out, inSeconds);
}

dropfile::Problem NewPcbSys(const dropfile::WriteBackInput& in, std::string& out) {
  return newPcb<formatPcb14>(in, out);
}
dropfile::Problem NewPcbSys12(const dropfile::WriteBackInput& in, std::string& out) {
  return newPcb<formatPcb12>(in, out);
}
dropfile::Problem NewCallInfo(const dropfile::WriteBackInput& in, std::string& out) {
  return newText<dropfile::FormatCallInfo>(in, out);
}
dropfile::Problem NewDorInfo(const dropfile::WriteBackInput& in, std::string& out) {
  return newText<dropfile::FormatDorInfo>(in, out);
}

bool DropKindWritesBack(std::string_view kind) {
  const DropKindRow* row = FindDropKind(kind);
  return row != nullptr && row->writer != nullptr;
}

dropfile::Problem NewDropFile(const dropfile::WriteBackInput& in, std::string& out) {
  const DropKindRow* row = FindDropKind(in.session.dropFileKind);
  if (row == nullptr || row->writer == nullptr) return "is of a kind that is not written back!";
  return row->writer(in, out);
}

void TellNotRewritten(Door& call, const std::string& problem) {
  reportAtClose(call, call.session.dropFilePath, problem);
}

bool ReadDropFileAtClose(Door& call, std::string& bytes) {
  const DoorConfig& config = call.session;
  if (FileExists(call, config.dropFilePath) != -1) {
    reportAtClose(call, config.dropFilePath, "is missing at close!");
    return false;
  }
  const dropfile::Problem problem = readWhole(call, call.session.dropFilePath, bytes);
  if (!problem.empty()) {
    reportAtClose(call, config.dropFilePath, problem);
    return false;
  }
  return true;
}

struct DropFileWriters {
  static DropFileWriteBack prepare(Door& call, const std::string& text) {
    const DoorConfig& config = call.session;
    DropFileWriteBack writeBack;
    writeBack.call_ = &call;
    writeBack.dropFilePath_ = config.dropFilePath;
    writeBack.replacement_.emplace(call.files.syscalls());
    const dosfile::FileCode code = writeBack.replacement_->prepare(config.dropFilePath, text);
    if (code != dosfile::FileCode::Ok)
      reportAtClose(call, config.dropFilePath, "could not be written" + codeText(code) + "!");
    return writeBack;
  }
};

bool DropFileWriteBack::commit() {
  if (!ready()) return false;
  bool renameFailed = false;
  const dosfile::FileCode code = replacement_->commit(renameFailed);
  if (code == dosfile::FileCode::Ok) return true;
  if (renameFailed) {
    reportAtClose(*call_, dropFilePath_, "could not be put in place" + codeText(code) + "!");
    return false;
  }
  TellSysop(*call_, named(dropFilePath_,
                          "was rewritten, but may not be on disk yet" + codeText(code) + "!"));
  return true;
}

DropFileWriteBack PrepareNewDropFile(Door& call, const std::string& text) {
  return DropFileWriters::prepare(call, text);
}

namespace {

// The drop file read again and its new text by `writer`, without a hand-back.
DropFileWriteBack prepareBy(Door& call, DropKindWriter writer, float minutesLeft) {
  const DoorSession& session = call.session;
  std::string readBack;
  if (!ReadDropFileAtClose(call, readBack)) return {};
  std::string text;
  if (const dropfile::Problem problem = writer({readBack, session, minutesLeft, 0}, text);
      !problem.empty()) {
    reportAtClose(call, session.dropFilePath, problem);
    return {};
  }
  return PrepareNewDropFile(call, text);
}

// What the kinds' writers write: the minutes the door counts now.
void writeBackBy(Door& call, DropKindWriter writer) {
  prepareBy(call, writer, MinutesLeft(call.session, call.clocks.clock())).commit();
}

}  // namespace

DropFileWriteBack PrepareDropFileWriteBack(Door& call, float minutesLeft) {
  const DropKindRow* row = FindDropKind(call.session.dropFileKind);
  if (row == nullptr || row->writer == nullptr) return {};
  return prepareBy(call, row->writer, minutesLeft);
}

void ReadPcbSys(Door& call, std::string_view irqToken, std::string_view addressToken) {
  BeginReader(call);
  checkAtStart(call, dropfile::ParsePcb14(readAtStart(call, "PCBOARD.SYS"), call.session));
  finishReading(call, irqToken, addressToken);
}

void WritePcbSys(Door& call) {
  writeBackBy(call, NewPcbSys);
}

void ReadPcbSys12(Door& call, std::string_view irqToken, std::string_view addressToken) {
  BeginReader(call);
  checkAtStart(call, dropfile::ParsePcb12(readAtStart(call, "PCBOARD.SYS"),
                                          call.session.dropFileKind, call.session));
  finishReading(call, irqToken, addressToken);
}

void WritePcbSys12(Door& call) {
  writeBackBy(call, NewPcbSys12);
}

void ReadDoorSys(Door& call, std::string_view irqToken, std::string_view addressToken) {
  BeginReader(call);
  const std::string bytes = readAtStart(call, "DOOR.SYS");
  checkAtStart(call, dropfile::ParseDoorSys(bytes, call.session));
  call.session.sbbsTimeCredit = dropfile::DoorSysTimeCredit(bytes);
  finishReading(call, irqToken, addressToken);
}
void WriteDoorSys(Door& call) {
  writeBackBy(call, NewDoorSys);
}

void ReadCallInfo(Door& call, std::string_view irqToken, std::string_view addressToken) {
  readText(call, dropfile::ParseCallInfo, "CALLINFO.BBS", irqToken, addressToken);
}
void WriteCallInfo(Door& call) {
  writeBackBy(call, NewCallInfo);
}

void ReadDorInfo(Door& call, std::string_view irqToken, std::string_view addressToken) {
  readText(call, dropfile::ParseDorInfo, "DORINFOx.DEF", irqToken, addressToken);
}
void WriteDorInfo(Door& call) {
  writeBackBy(call, NewDorInfo);
}

void ReadDoor32(Door& call, std::string_view irqToken, std::string_view addressToken) {
  BeginReader(call);
  const std::string bytes = readAtStart(call, "DOOR32.SYS");
  // Without BOARD= the software on line 4 says which board wrote the file:
  // its quirks (WWIV's seconds) and its hand-back count before the rest is
  // read, and BOARD=OTHER still says that none of them did.
  if (call.session.board == nullptr) {
    if (const Board* board = BoardOfDoor32(bytes); board != nullptr) UseBoard(call.session, *board);
  }
  checkAtStart(call,
               dropfile::ParseDoor32(bytes, dropfile::SystemDescriptorChecks(), call.session));
  finishReading(call, irqToken, addressToken);
}

void WriteDoor32(Door& call) {
  writeBackBy(call, NewDoor32);
}
