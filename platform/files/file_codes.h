// The door's failure codes and find-first's results, each a numbered code
// space of its own so that the compiler keeps them apart, and the one table
// from errno to a failure code.
#pragma once

#include <string>

namespace dosfile {

// The door's failure codes (what "Program Error #" shows).
enum class FileCode {
  Ok = 0,
  FieldOverflow = 50,  // a record longer than the file's record length
  BadFileNumber = 52,
  FileNotFound = 53,
  BadFileMode = 54,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEnd = 62,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  PermissionDenied = 70,  // also: region locked by another open
  PathFileAccess = 75,
  PathNotFound = 76,
};

// Find-first's own results (DOS error numbers, not failure codes).
enum class FindResult {
  Found = 0,
  NoFile = 2,
  NoPath = 3,  // a directory of the path is missing
  AccessDenied = 5,
  NoMore = 18,  // no match for a pattern with * or ?
};

// The number a code stands for, where one is shown or stored ("Program
// Error #70", a DTA's result): the one way from a code to an int.
constexpr int codeNumber(FileCode code) {
  return static_cast<int>(code);
}
constexpr int codeNumber(FindResult result) {
  return static_cast<int>(result);
}

// The code as a message to the sysop ends with it, " (error 70)": the one
// text of a failure code, wherever a file step's failure is told.
std::string codeText(FileCode code);

// Maps a saved errno to a failure code; pathDirMissing turns ENOENT into 76.
// errno values the table does not list give 57 (device I/O error).
FileCode codeFromErrno(int savedErrno, bool pathDirMissing = false);

}  // namespace dosfile
