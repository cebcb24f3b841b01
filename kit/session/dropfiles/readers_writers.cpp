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

std::string codeText(dosfile::FileCode code) {
  return IntegerText(dosfile::codeNumber(code));
}

// The whole file, or what was wrong with it.
dropfile::Problem readWhole(const std::string& path, std::string& bytes) {
  const int number = dosfile::lowestFreeFileNumber();
  if (number == 0) return "could not be opened (error" + codeText(dosfile::kTooManyFiles) + ")!";
  dosfile::FileCode code = dosfile::openFile(number, path, dosfile::OpenMode::Binary, 0, false);
  if (code != dosfile::kOk) {
    return "could not be opened (error" + codeText(code) +
           "): " + dosfile::FailureReason(TheDoor().files.lastFailure()) + "!";
  }
  long length = 0;
  code = dosfile::fileLength(number, length);
  if (code == dosfile::kOk && length > kLargestDropFile) {
    dosfile::closeFile(number);
    return "is too large for a drop file (" + std::to_string(length) + " bytes)!";
  }
  if (code == dosfile::kOk)
    code = dosfile::readBytes(number, 0, static_cast<std::size_t>(length), bytes);
  dosfile::closeFile(number);
  if (code != dosfile::kOk) {
    return "could not be read (error" + codeText(code) +
           "): " + dosfile::FailureReason(TheDoor().files.lastFailure()) + "!";
  }
  return {};
}

std::string named(const dropfile::Problem& problem) {
  return "Drop file ( " + door().dropFilePath + " ) " + problem;
}

// A file whose lines show another kind than the one the door was told ends
// the start at once: read as the wrong kind it would give the caller wrong
// fields, and its write-back would turn the board's file into another kind.
void checkKindShown(std::string_view bytes, std::string_view expected) {
  const std::string_view shown = dropfile::TextKindShown(bytes);
  if (shown.empty() || shown == expected) return;
  StartupFail({{named("reads as a " + std::string(shown) + ", not as the " + std::string(expected) +
                      " of the kind " + door().dropFileKind + "!"),
                12},
               {"Give the keyword of its kind, or none when its name says it.", 14}});
}

// Reads the drop file at start-up; any failure ends the door.
std::string readAtStart(std::string_view kindName) {
  std::string bytes;
  const dropfile::Problem problem = readWhole(door().dropFilePath, bytes);
  if (!problem.empty()) StartupFail({{named(problem), 12}});
  checkKindShown(bytes, kindName);
  return bytes;
}

void checkAtStart(const dropfile::Problem& problem) {
  if (!problem.empty()) StartupFail({{named(problem), 12}});
}

// Told on the sysop's screen (and in the board's log, stderr, when the door
// has no console).
void tell(const std::string& text) {
  TellSysop(text);
}

// A writer that cannot do its work says so; the board's file is then the one
// it was.
void reportAtClose(const dropfile::Problem& problem) {
  tell(named(problem) + " It was not rewritten.");
}

// The file as it is at close; false (reported) when it cannot be read.
bool readAtClose(std::string& bytes) {
  if (FileExists(door().dropFilePath) != -1) {
    reportAtClose("is missing at close!");
    return false;
  }
  const dropfile::Problem problem = readWhole(door().dropFilePath, bytes);
  if (!problem.empty()) {
    reportAtClose(problem);
    return false;
  }
  return true;
}

// The caller's minutes at close, for the writers.
float minutesAtClose() {
  door().minutesLeft = MinutesLeft();
  return door().minutesLeft;
}

// The common last steps, then the caller's name, which every drop file must
// give (the port is open by then, so the caller hears why he goes back).
void finishReading(std::string_view irqToken, std::string_view addressToken) {
  FinishReader(irqToken, addressToken);
  RequireCallerName();
}

using TextParse = dropfile::Problem (*)(std::string_view, DoorSession&);

void readText(TextParse parse, std::string_view kindName, std::string_view irqToken,
              std::string_view addressToken) {
  BeginReader();
  checkAtStart(parse(readAtStart(kindName), door()));
  finishReading(irqToken, addressToken);
}

template <dropfile::Problem (*format)(std::string_view, const DoorSession&, float, std::string&)>
dropfile::Problem newText(const std::string& readBack, std::string& out) {
  return format(readBack, door(), minutesAtClose(), out);
}

}  // namespace

// DOOR.SYS as the kind writes it; on Synchronet's plain read-back its line
// 42 carries the time credit moved by the handback, and the lines Synchronet
// reads into the user's record stay as the board wrote them.
dropfile::Problem NewDoorSys(const std::string& readBack, std::string& out) {
  if (dropfile::Problem problem = dropfile::FormatDoorSys(readBack, door(), minutesAtClose(), out);
      !problem.empty())
    return problem;
  if (door().board == nullptr || door().board->handBack != HandBack::SbbsReadBack ||
      door().sbbsTimeCredit < 0)
    return {};
  const std::string formatted = std::move(out);
  const long credit = door().sbbsTimeCredit + std::lround(door().handbackMinutes);
  return dropfile::FormatSbbsDoorSys(readBack, formatted, credit, out);
}

dropfile::Problem NewDoor32(const std::string& readBack, std::string& out) {
  const bool inSeconds = door().board != nullptr && door().board->door32.minutesInSeconds;
  return dropfile::FormatDoor32(readBack, minutesAtClose(), out, inSeconds);
}

namespace {

// Record 1 is changed in its written-back fields; the bytes after it stay
// as they are.
template <void (*format)(std::string& record)>
dropfile::Problem newPcb(const std::string& readBack, std::string& out) {
  if (dropfile::Problem problem = dropfile::CheckPcbRecord(readBack); !problem.empty())
    return problem;
  out = readBack;
  std::string record = readBack.substr(0, dropfile::kPcbRecordLength);
  format(record);
  out.replace(0, record.size(), record);
  return {};
}

void formatPcb14(std::string& record) {
  dropfile::FormatPcb14(door(), record);
}

void formatPcb12(std::string& record) {
  door().minutesLeft = std::max(MinutesLeft(), std::min(0.0F, door().minutesAtEntry));
  dropfile::FormatPcb12(door(), door().minutesLeft, record);
}

}  // namespace

struct DropFileWriters {
  static DropFileWriteBack prepare(DropKindWriter newFile) {
    DropFileWriteBack writeBack;
    std::string bytes;
    if (!readAtClose(bytes)) return writeBack;
    std::string out;
    if (const dropfile::Problem problem = newFile(bytes, out); !problem.empty()) {
      reportAtClose(problem);
      return writeBack;
    }
    const dosfile::FileCode code = writeBack.replacement_.prepare(door().dropFilePath, out);
    if (code != dosfile::kOk) reportAtClose("could not be written (error" + codeText(code) + ")!");
    return writeBack;
  }
};

bool DropFileWriteBack::commit() {
  if (!ready()) return false;
  bool renameFailed = false;
  const dosfile::FileCode code = replacement_.commit(renameFailed);
  if (code == dosfile::kOk) return true;
  if (renameFailed) {
    reportAtClose("could not be put in place (error" + codeText(code) + ")!");
    return false;
  }
  tell(named("was rewritten, but may not be on disk yet (error" + codeText(code) + ")!"));
  return true;
}

DropFileWriteBack PrepareDropFileWriteBack() {
  const DropKindRow* row = FindDropKind(door().dropFileKind);
  if (row == nullptr || row->writer == nullptr) return {};
  return DropFileWriters::prepare(row->writer);
}

std::string NewPcbSys(const std::string& readBack, std::string& out) {
  return newPcb<formatPcb14>(readBack, out);
}
std::string NewPcbSys12(const std::string& readBack, std::string& out) {
  return newPcb<formatPcb12>(readBack, out);
}
std::string NewCallInfo(const std::string& readBack, std::string& out) {
  return newText<dropfile::FormatCallInfo>(readBack, out);
}
std::string NewDorInfo(const std::string& readBack, std::string& out) {
  return newText<dropfile::FormatDorInfo>(readBack, out);
}

void ReadPcbSys(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  checkAtStart(dropfile::ParsePcb14(readAtStart("PCBOARD.SYS"), door()));
  finishReading(irqToken, addressToken);
}

void WritePcbSys() {
  DropFileWriters::prepare(newPcb<formatPcb14>).commit();
}

void ReadPcbSys12(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  checkAtStart(dropfile::ParsePcb12(readAtStart("PCBOARD.SYS"), door().dropFileKind, door()));
  finishReading(irqToken, addressToken);
}

void WritePcbSys12() {
  DropFileWriters::prepare(newPcb<formatPcb12>).commit();
}

void ReadDoorSys(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  const std::string bytes = readAtStart("DOOR.SYS");
  checkAtStart(dropfile::ParseDoorSys(bytes, door()));
  door().sbbsTimeCredit = dropfile::DoorSysTimeCredit(bytes);
  finishReading(irqToken, addressToken);
}
void WriteDoorSys() {
  DropFileWriters::prepare(NewDoorSys).commit();
}

void ReadCallInfo(std::string_view irqToken, std::string_view addressToken) {
  readText(dropfile::ParseCallInfo, "CALLINFO.BBS", irqToken, addressToken);
}
void WriteCallInfo() {
  DropFileWriters::prepare(newText<dropfile::FormatCallInfo>).commit();
}

void ReadDorInfo(std::string_view irqToken, std::string_view addressToken) {
  readText(dropfile::ParseDorInfo, "DORINFOx.DEF", irqToken, addressToken);
}
void WriteDorInfo() {
  DropFileWriters::prepare(newText<dropfile::FormatDorInfo>).commit();
}

void ReadDoor32(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  const std::string bytes = readAtStart("DOOR32.SYS");
  // Without BOARD= the software on line 4 says which board wrote the file:
  // its quirks (WWIV's seconds) and its hand-back count before the rest is
  // read, and BOARD=OTHER still says that none of them did.
  if (door().board == nullptr) {
    if (const Board* board = BoardOfDoor32(bytes); board != nullptr) UseBoard(*board);
  }
  checkAtStart(dropfile::ParseDoor32(bytes, dropfile::SystemDescriptorChecks(), door()));
  finishReading(irqToken, addressToken);
}

void WriteDoor32() {
  DropFileWriters::prepare(NewDoor32).commit();
}
