// DOS file services on a POSIX file system: the case-insensitive name
// resolver, the program's file table, text lines, records with region locks
// that behave as DOS's mandatory ones, find-first, and the door's failure codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dosfile {

// The door's failure codes (what "Program Error #" shows).
inline constexpr int kOk = 0;
inline constexpr int kBadFileNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;  // also: region locked by another open
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;

// Maps a saved errno to a failure code; pathDirMissing turns ENOENT into 76.
int codeFromErrno(int savedErrno, bool pathDirMissing = false);

// Resolves a DOS-style name to the path to use: '\' becomes '/', trailing
// blanks and a trailing '.' are dropped, and components that do not exist as
// written are matched case-insensitively (exact first, then the first match in
// byte order). A name that matches nothing resolves to itself (to be created).
std::string resolveDosPath(std::string_view name);

enum class OpenMode { Input, Output, Append, Random, Binary };

// The file table: numbers start at 1; an open takes the number it is given.
int lowestFreeFileNumber();
int openFile(int number, std::string_view name, OpenMode mode, int recordLength, bool shared);
int closeFile(int number);
void closeAllFiles();
bool isOpen(int number);

// Text lines: CR LF, LF alone, and a last line without an end all read as
// lines; readLine gives 62 when no line is left. writeLine ends with CR LF.
int readLine(int number, std::string& line);
bool atEnd(int number);
int writeText(int number, std::string_view text);
int writeLine(int number, std::string_view text);

// Fixed-length records (Random mode), numbered from 1. Reading past the end
// gives zero bytes and code 0; record numbers below 1 give 63. In shared mode
// a range that another open holds locked fails with 70 after the retries.
int getRecord(int number, long record, std::string& bytes);
int putRecord(int number, long record, std::string_view bytes);

// Raw bytes at a 0-based offset (Binary or Random mode).
int readBytes(int number, long offset, std::size_t count, std::string& bytes);
int writeBytes(int number, long offset, std::string_view bytes);
int fileLength(int number, long& length);

// Region locks on whole records first..last (one attempt; 70 when refused).
int lockRecords(int number, long first, long last);
int unlockRecords(int number, long first, long last);

// How often a read or write retries a range locked by another open, and the
// pause between tries in DOS delay units (a few milliseconds each).
void setShareRetry(int count, int delay);

// Find-first: 0 found, 2 no such file, 3 a directory of the path is missing,
// 18 no match for a pattern with * or ?.
struct FindData {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;  // DOS packed time
  std::uint16_t date = 0;  // DOS packed date
  std::uint32_t size = 0;
  std::string name;        // 8.3-style name as found
};
int findFirst(std::string_view name, int attribute, FindData& data);

int removeFile(std::string_view name);

}  // namespace dosfile
