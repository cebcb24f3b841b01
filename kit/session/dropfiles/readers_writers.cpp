// The drop-file readers and writers of the session: the file at the edge,
// the layouts in the pure functions of dropfiles.h.
//
// A drop file that is missing, too short or not of its kind ends the start-up
// with a message that names it and says what was wrong; nothing is written
// back then, since the door ends before its closing steps. At close each
// writer reads the file again and leaves it alone, with a message on the
// sysop's screen, when that read fails: the board's file is never rewritten
// from a read that went wrong.

#include <algorithm>
#include <cstdio>
#include <string>

#include "kit/session/boards.h"
#include "kit/session/dropfiles/dropfiles.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "platform/console.h"
#include "platform/dos_files.h"

namespace {

// Drop files are a few hundred bytes; a huge file is not one of them, and
// reading it whole would only waste the node's memory.
constexpr long kLargestDropFile = 1 << 20;

std::string codeText(int code) {
  return IntegerText(code);
}

// The whole file, or what was wrong with it.
dropfile::Problem readWhole(const std::string& path, std::string& bytes) {
  const int number = dosfile::lowestFreeFileNumber();
  if (number == 0) return "could not be opened (error" + codeText(dosfile::kTooManyFiles) + ")!";
  int code = dosfile::openFile(number, path, dosfile::OpenMode::Binary, 0, false);
  if (code != dosfile::kOk) return "could not be opened (error" + codeText(code) + ")!";
  long length = 0;
  code = dosfile::fileLength(number, length);
  if (code == dosfile::kOk && length > kLargestDropFile) {
    dosfile::closeFile(number);
    return "is too large for a drop file (" + std::to_string(length) + " bytes)!";
  }
  if (code == dosfile::kOk)
    code = dosfile::readBytes(number, 0, static_cast<std::size_t>(length), bytes);
  dosfile::closeFile(number);
  if (code != dosfile::kOk) return "could not be read (error" + codeText(code) + ")!";
  return {};
}

std::string named(const dropfile::Problem& problem) {
  return "Drop file ( " + door.dropFilePath + " ) " + problem;
}

// Reads the drop file at start-up; any failure ends the door.
std::string readAtStart() {
  std::string bytes;
  const dropfile::Problem problem = readWhole(door.dropFilePath, bytes);
  if (!problem.empty()) StartupFail({{named(problem), 12}});
  return bytes;
}

void checkAtStart(const dropfile::Problem& problem) {
  if (!problem.empty()) StartupFail({{named(problem), 12}});
}

// A writer that cannot do its work says so on the sysop's screen (and in the
// board's log, stderr, when the door has no console).
void reportAtClose(const dropfile::Problem& problem) {
  const std::string text = named(problem) + " It was not rewritten.";
  LocalColor(12, 0);
  LocalPrint(text, 1);
  if (!console::isOpen()) std::fprintf(stderr, "%s\n", text.c_str());
}

// The file as it is at close; false (reported) when it cannot be read.
bool readAtClose(std::string& bytes) {
  if (FileExists(door.dropFilePath) != -1) {
    reportAtClose("is missing at close!");
    return false;
  }
  const dropfile::Problem problem = readWhole(door.dropFilePath, bytes);
  if (!problem.empty()) {
    reportAtClose(problem);
    return false;
  }
  return true;
}

void writeWhole(const std::string& bytes) {
  const int number = dosfile::lowestFreeFileNumber();
  int code = number == 0 ? dosfile::kTooManyFiles
                         : dosfile::openFile(number, door.dropFilePath, dosfile::OpenMode::Output,
                                             0, false);
  if (code == dosfile::kOk) {
    code = dosfile::writeText(number, bytes);
    const int closed = dosfile::closeFile(number);
    if (code == dosfile::kOk) code = closed;
  }
  if (code != dosfile::kOk) reportAtClose("could not be written (error" + codeText(code) + ")!");
}

// The caller's minutes at close, for the writers.
float minutesAtClose() {
  door.minutesLeft = MinutesLeft();
  return door.minutesLeft;
}

using TextParse = dropfile::Problem (*)(std::string_view, DoorSession&);
using TextFormat = dropfile::Problem (*)(std::string_view, const DoorSession&, float, std::string&);

void readText(TextParse parse, std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  checkAtStart(parse(readAtStart(), door));
  FinishReader(irqToken, addressToken);
}

void writeText(TextFormat format) {
  std::string bytes;
  if (!readAtClose(bytes)) return;
  std::string out;
  const dropfile::Problem problem = format(bytes, door, minutesAtClose(), out);
  if (!problem.empty()) {
    reportAtClose(problem);
    return;
  }
  writeWhole(out);
}

using PcbFormat = void (*)(std::string& record);

// Record 1 is read, changed in its written-back fields and put back; the
// bytes after it stay untouched.
void writePcb(PcbFormat format) {
  std::string bytes;
  if (!readAtClose(bytes)) return;
  if (const dropfile::Problem problem = dropfile::CheckPcbRecord(bytes); !problem.empty()) {
    reportAtClose(problem);
    return;
  }
  std::string record = bytes.substr(0, dropfile::kPcbRecordLength);
  format(record);
  const int number = dosfile::lowestFreeFileNumber();
  int code = number == 0 ? dosfile::kTooManyFiles
                         : dosfile::openFile(number, door.dropFilePath, dosfile::OpenMode::Binary,
                                             0, false);
  if (code == dosfile::kOk) {
    code = dosfile::writeBytes(number, 0, record);
    const int closed = dosfile::closeFile(number);
    if (code == dosfile::kOk) code = closed;
  }
  if (code != dosfile::kOk) reportAtClose("could not be written (error" + codeText(code) + ")!");
}

}  // namespace

void ReadPcbSys(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  checkAtStart(dropfile::ParsePcb14(readAtStart(), door));
  FinishReader(irqToken, addressToken);
}

void WritePcbSys() {
  writePcb([](std::string& record) { dropfile::FormatPcb14(door, record); });
}

void ReadPcbSys12(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  checkAtStart(dropfile::ParsePcb12(readAtStart(), door.dropFileKind, door));
  FinishReader(irqToken, addressToken);
}

void WritePcbSys12() {
  writePcb([](std::string& record) {
    door.minutesLeft = std::max(MinutesLeft(), 0.0F);
    dropfile::FormatPcb12(door, door.minutesLeft, record);
  });
}

void ReadDoorSys(std::string_view irqToken, std::string_view addressToken) {
  readText(dropfile::ParseDoorSys, irqToken, addressToken);
}
void WriteDoorSys() {
  writeText(dropfile::FormatDoorSys);
}

void ReadCallInfo(std::string_view irqToken, std::string_view addressToken) {
  readText(dropfile::ParseCallInfo, irqToken, addressToken);
}
void WriteCallInfo() {
  writeText(dropfile::FormatCallInfo);
}

void ReadDorInfo(std::string_view irqToken, std::string_view addressToken) {
  readText(dropfile::ParseDorInfo, irqToken, addressToken);
}
void WriteDorInfo() {
  writeText(dropfile::FormatDorInfo);
}

void ReadDoor32(std::string_view irqToken, std::string_view addressToken) {
  BeginReader();
  checkAtStart(dropfile::ParseDoor32(readAtStart(), dropfile::SystemDescriptorChecks(), door));
  FinishReader(irqToken, addressToken);
}

void WriteDoor32() {
  std::string bytes;
  if (!readAtClose(bytes)) return;
  std::string out;
  const bool inSeconds = door.board != nullptr && door.board->door32.minutesInSeconds;
  const dropfile::Problem problem = dropfile::FormatDoor32(bytes, minutesAtClose(), out, inSeconds);
  if (!problem.empty()) {
    reportAtClose(problem);
    return;
  }
  writeWhole(out);
}
