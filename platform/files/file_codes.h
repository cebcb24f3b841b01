// The door's failure codes and find-first's results, each a numbered code
// space of its own so that the compiler keeps them apart, and the one table
// from errno to a failure code.
#pragma once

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

inline constexpr FileCode kOk = FileCode::Ok;
inline constexpr FileCode kFieldOverflow = FileCode::FieldOverflow;
inline constexpr FileCode kBadFileNumber = FileCode::BadFileNumber;
inline constexpr FileCode kFileNotFound = FileCode::FileNotFound;
inline constexpr FileCode kBadFileMode = FileCode::BadFileMode;
inline constexpr FileCode kFileAlreadyOpen = FileCode::FileAlreadyOpen;
inline constexpr FileCode kDeviceIoError = FileCode::DeviceIoError;
inline constexpr FileCode kDiskFull = FileCode::DiskFull;
inline constexpr FileCode kInputPastEnd = FileCode::InputPastEnd;
inline constexpr FileCode kBadRecordNumber = FileCode::BadRecordNumber;
inline constexpr FileCode kBadFileName = FileCode::BadFileName;
inline constexpr FileCode kTooManyFiles = FileCode::TooManyFiles;
inline constexpr FileCode kPermissionDenied = FileCode::PermissionDenied;
inline constexpr FileCode kPathFileAccess = FileCode::PathFileAccess;
inline constexpr FileCode kPathNotFound = FileCode::PathNotFound;

// Find-first's own results (DOS error numbers, not failure codes).
enum class FindResult {
  Found = 0,
  NoFile = 2,
  NoPath = 3,  // a directory of the path is missing
  AccessDenied = 5,
  NoMore = 18,  // no match for a pattern with * or ?
};

inline constexpr FindResult kFindFound = FindResult::Found;
inline constexpr FindResult kFindNoFile = FindResult::NoFile;
inline constexpr FindResult kFindNoPath = FindResult::NoPath;
inline constexpr FindResult kFindAccessDenied = FindResult::AccessDenied;
inline constexpr FindResult kFindNoMore = FindResult::NoMore;

// The number a code stands for, where one is shown or stored ("Program
// Error #70", a DTA's result): the one way from a code to an int.
constexpr int codeNumber(FileCode code) {
  return static_cast<int>(code);
}
constexpr int codeNumber(FindResult result) {
  return static_cast<int>(result);
}

// Maps a saved errno to a failure code; pathDirMissing turns ENOENT into 76.
// errno values the table does not list give 57 (device I/O error).
FileCode codeFromErrno(int savedErrno, bool pathDirMissing = false);

}  // namespace dosfile
