// The drop files a board hands the door, read into a session record and
// written back from it: pure functions over bytes and records, so that every
// layout can be checked byte for byte without files, ports or clocks. The
// readers and writers of session.h put them between the file and `door`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/record/door_session.h"

namespace dropfile {

// What a reader or writer found wrong with a drop file, said so that it reads
// after "Drop file ( path ) "; empty when all was well.
using Problem = std::string;

// ---- Text drop files ------------------------------------------------------

// One line of a text file and the end it had ("\r\n", "\n\r", "\n", "\r", or
// empty for a last line without an end).
struct TextLine {
  std::string text;
  std::string end;
};

// The lines of a text file as boards write them: CR LF, LF CR, LF alone, CR
// alone, any of them mixed, and a last line without an end. A Ctrl-Z ends the text as DOS editors
// leave it; whatever follows it is kept in `afterText`.
struct TextFile {
  std::vector<TextLine> lines;
  std::string afterText;
};
TextFile SplitLines(std::string_view bytes);
// The bytes of the lines again, each with its own end, then afterText.
std::string JoinLines(const TextFile& file);

// True when the bytes cannot be a text drop file: a NUL or a control
// character other than tab, line ends, form feed, escape and Ctrl-Z.
bool LooksBinary(std::string_view bytes);

// The text kind a drop file's own lines show beyond doubt, or "" when they
// show none: "DOOR.SYS" (line 1 a port "COMn:"), "DOOR32.SYS" (eleven or so
// lines, line 1 a comm type 0-2, lines 2 and 3 numbers) or "DORINFOx.DEF"
// (line 4 a port "COMn" without the colon). A file read as another kind
// would hand the caller wrong fields and be written back wrong.
std::string_view TextKindShown(std::string_view bytes);

// The numeric value of the leading characters: blanks skipped, an optional
// sign, digits and one decimal point up to the first character that cannot
// belong to the number; 0 when there is none.
double LeadingNumber(std::string_view text);
// A text item of a line: leading blanks skipped; a text that begins with a
// double quote runs to the closing quote; else the rest of the line without
// its trailing blanks.
std::string ItemText(std::string_view line);
// A value for a 16-bit field: rounded to the nearest integer (ties to even),
// held to the range of the field.
std::int16_t ToInt16(double value);
// The same for a 32-bit field (NaN gives the lowest value, as for ToInt16).
std::int32_t ToInt32(double value);
// Minutes or seconds for a field a board reads as an integer: whole units,
// rounded down (the caller is never handed a part of a minute he did not
// have), held to a 32-bit field's range, so that no value is ever written in
// an exponent form or wrapped into a negative one; NaN is 0.
std::int32_t WholeTimeField(double value);

// Print forms of numbers in drop files: the door's number text (a blank
// before a non-negative number) and a blank after it.
std::string PrintForm(float value);
std::string PrintFormDouble(double value);
std::string PrintFormInteger(long value);

// ---- PCBOARD.SYS ----------------------------------------------------------

inline constexpr std::size_t kPcbRecordLength = 128;

// How the bytes of a field of the binary record are read and written.
enum class Encoding {
  Flag,        // two-character text number: "-1" on, "0 " off
  Letter,      // one character
  Letters,     // several characters, of which the first counts
  TextNumber,  // text read by its leading numeric part
  Text,        // blank-padded text
  Int16,       // 16-bit little-endian two's complement
  Byte,        // the value of one byte
  Raw,         // bytes kept as they stand
  Single,      // 4-byte IEEE-754 single, little-endian
};

struct PcbField {
  int id;  // the row's own index, checked against its place in the table
  std::size_t offset;
  std::size_t width;
  Encoding encoding;
  bool writtenBack;
  const char* content;
};

// Parses record 1 of a PCBOARD.SYS (at least 128 bytes; bytes after the
// first 128 are ignored) into the session. kind is the drop-file kind word;
// PCB121 and PCB122 give the PCBoard 12 layout its port name.
Problem ParsePcb14(std::string_view record, DoorSession& session);
Problem ParsePcb12(std::string_view record, std::string_view kind, DoorSession& session);
// Checks that the bytes can be a PCBOARD.SYS record (length and the console
// switches at its start); empty when they can.
Problem CheckPcbRecord(std::string_view record);

// Puts the session's values into the written-back fields of a record that was
// read from the file at close; every other byte stays as it is. timeChange:
// the minutes the door gave the caller (below 0: took) in this call, the
// hand-back's included, which the credit field carries.
void FormatPcb14(const DoorSession& session, float timeChange, std::string& record);
// minutesLeft: the caller's minutes at close (already including the door's
// changes); a value below 0 is written as 0 seconds, or as the board's own
// minutes at entry when those were below 0.
void FormatPcb12(const DoorSession& session, float minutesLeft, std::string& record);

// The PCBoard 12 graphics field (two characters) as `ansiGraphics`.
Graphics Pcb12Graphics(std::string_view bytes);

// The forms of the written-back fields.
std::string FlagText(float flag);  // "-1" or "0 "
std::string SingleBytes(float value);
float SingleValue(std::string_view bytes);

// ---- DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, DOOR32.SYS ---------------------

// Lines each kind's table needs; shorter files are refused.
inline constexpr std::size_t kDoorSysLines = 31;
inline constexpr std::size_t kCallInfoLines = 29;
inline constexpr std::size_t kDorInfoLines = 12;
inline constexpr std::size_t kDoor32Lines = 11;

Problem ParseDoorSys(std::string_view bytes, DoorSession& session);
Problem ParseCallInfo(std::string_view bytes, DoorSession& session);
Problem ParseDorInfo(std::string_view bytes, DoorSession& session);

// DOOR32.SYS names the caller's line by a comm type and a handle. The checks
// of the handle are passed in, so that tests decide what a descriptor is.
struct DescriptorChecks {
  bool (*isOpenSocket)(int fd);
  bool (*isOpenTerminal)(int fd);
};
// The checks on the process's real descriptors (fstat).
DescriptorChecks SystemDescriptorChecks();
// The quirks of session.board's DOOR32.SYS apply (BOARD=WWIV, BOARD=ICYBOARD).
Problem ParseDoor32(std::string_view bytes, const DescriptorChecks& checks, DoorSession& session);

// Writers: readBack is the file as it is at close (its values that are
// copied back come from it); out receives the whole new file. minutesLeft is
// the caller's minutes at close, the door's changes included.
Problem FormatDoorSys(std::string_view readBack, const DoorSession& session, float minutesLeft,
                      std::string& out);
Problem FormatCallInfo(std::string_view readBack, const DoorSession& session, float minutesLeft,
                       std::string& out);
Problem FormatDorInfo(std::string_view readBack, const DoorSession& session, float minutesLeft,
                      std::string& out);
// DOOR32.SYS: line 9 as minutes, or as seconds for a board whose files say
// seconds there (WWIV 5); every other byte as read back.
Problem FormatDoor32(std::string_view readBack, float minutesLeft, std::string& out,
                     bool inSeconds = false);

// ---- The files a call hands back -----------------------------------------

// What the new files of the board are made from at close: the drop file as
// it is then, the session, the caller's minutes as the door counts them
// without the hand-back, and the hand-back's net change (minutes, positive
// to the caller; 0 when the call hands nothing back).
struct WriteBackInput {
  std::string_view readBack;
  const DoorSession& session;
  float minutesLeft = 0;
  float netChange = 0;
};

// ---- What Synchronet reads back -----------------------------------------

// Synchronet's 52-line DOOR.SYS gives the caller's time credit (user.min) on
// line 42; -1 when the file has no line 42 that starts with a digit, which
// Synchronet would not read either.
inline constexpr int kSbbsCreditLine = 42;
long DoorSysTimeCredit(std::string_view bytes);

// The DOOR.SYS that Synchronet reads back: `formatted` as the door's writer
// made it, with line 42 set to `credit` in digits alone (Synchronet reads it
// as the absolute time credit, and only when it starts with a digit), and the
// other lines that Synchronet reads into the user's record (15 level, 23
// flags, 25 expiry, 29 and 30 downloads) put back byte for byte as the board
// wrote them in `readBack`, so that they leave the record as it was.
Problem FormatSbbsDoorSys(std::string_view readBack, std::string_view formatted, long credit,
                          std::string& out);

// MODUSER.DAT for Synchronet: line 9 the signed change of the time credit in
// minutes, lines 1 to 8 empty (each of them changes a field of the user's
// record when it holds something).
inline constexpr std::string_view kModUserName = "MODUSER.DAT";
std::string FormatModUser(long minutes);

// CLEPSYRA.NET for the JavaScript launcher: one line, the signed net change of
// the caller's time in seconds (positive: the caller gets time).
inline constexpr std::string_view kLauncherResultName = "CLEPSYRA.NET";
std::string FormatLauncherResult(long seconds);

}  // namespace dropfile
