// DOS file services on a POSIX file system: the case-insensitive name
// resolver, the program's file table, text lines, records with region locks
// that behave as DOS's mandatory ones, find-first, whole-file writes and the
// door's failure codes. Each part has a header of its own; this one brings
// them together.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files/dos_names.h"
#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"
#include "platform/files/file_table.h"
#include "platform/files/find_first.h"
#include "platform/files/whole_files.h"

namespace dosfile {

// Transitional: the door's owner object holds this instance (next step).
// The one table the door's code reaches through the free functions below,
// with the names they had before the table was an object. It is never
// destroyed, so that nothing torn down at exit finds it gone.
FileTable& transitionalFiles();
inline std::string resolveDosPath(std::string_view name) {
  return transitionalFiles().resolveDosPath(name);
}
inline int lowestFreeFileNumber() {
  return transitionalFiles().lowestFreeFileNumber();
}
inline FileCode openFile(int number, std::string_view name, OpenMode mode, int recordLength,
                         bool shared) {
  return transitionalFiles().openFile(number, name, mode, recordLength, shared);
}
inline FileCode closeFile(int number) {
  return transitionalFiles().closeFile(number);
}
inline void closeAllFiles() {
  transitionalFiles().closeAllFiles();
}
inline bool isOpen(int number) {
  return transitionalFiles().isOpen(number);
}
inline FileCode readLine(int number, std::string& line) {
  return transitionalFiles().readLine(number, line);
}
inline bool atEnd(int number) {
  return transitionalFiles().atEnd(number);
}
inline FileCode writeText(int number, std::string_view text) {
  return transitionalFiles().writeText(number, text);
}
inline FileCode writeLine(int number, std::string_view text) {
  return transitionalFiles().writeLine(number, text);
}
inline FileCode getRecord(int number, long record, std::string& bytes) {
  return transitionalFiles().getRecord(number, record, bytes);
}
inline FileCode putRecord(int number, long record, std::string_view bytes) {
  return transitionalFiles().putRecord(number, record, bytes);
}
inline FileCode readBytes(int number, long offset, std::size_t count, std::string& bytes) {
  return transitionalFiles().readBytes(number, offset, count, bytes);
}
inline FileCode writeBytes(int number, long offset, std::string_view bytes) {
  return transitionalFiles().writeBytes(number, offset, bytes);
}
inline FileCode fileLength(int number, long& length) {
  return transitionalFiles().fileLength(number, length);
}
inline FileCode syncFile(int number) {
  return transitionalFiles().syncFile(number);
}
inline FileCode syncDirectoryOf(std::string_view name) {
  return transitionalFiles().syncDirectoryOf(name);
}
inline FileCode truncateFile(int number, long length) {
  return transitionalFiles().truncateFile(number, length);
}
inline FileCode lockRecords(int number, long first, long last) {
  return transitionalFiles().lockRecords(number, first, last);
}
inline FileCode unlockRecords(int number, long first, long last) {
  return transitionalFiles().unlockRecords(number, first, last);
}
inline FileCode lockBytes(int number, long offset, long length) {
  return transitionalFiles().lockBytes(number, offset, length);
}
inline FileCode unlockBytes(int number, long offset, long length) {
  return transitionalFiles().unlockBytes(number, offset, length);
}
inline bool anyLockByOthers(int number) {
  return transitionalFiles().anyLockByOthers(number);
}
inline void setShareRetry(int count, int delay) {
  transitionalFiles().setShareRetry(count, delay);
}
inline FindResult findFirst(std::string_view name, int attribute, FindData& data) {
  return transitionalFiles().findFirst(name, attribute, data);
}
inline bool entryPresent(std::string_view name) {
  return transitionalFiles().entryPresent(name);
}
inline FileCode removeFile(std::string_view name) {
  return transitionalFiles().removeFile(name);
}
inline FileCode createFileWhole(std::string_view name, std::string_view bytes, bool& existed) {
  return transitionalFiles().createFileWhole(name, bytes, existed);
}
inline void pauseMilliseconds(long ms, bool (*stop)() = nullptr) {
  pauseMilliseconds(transitionalFiles().syscalls(), ms, stop);
}

}  // namespace dosfile
