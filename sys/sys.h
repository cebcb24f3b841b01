// File sharing, opening by mode letter, the multitasker tests and the two
// low-level helpers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/files/dos_files.h"

// flag := -1: byte-range locking is always there on Linux.
void ShareInstalled(int& flag);
int DvVersion();
int DvVideoSegment(int& major, int& minor);
// Attribute from a foreground 0..31 (above 15: blinking fg - 16) and a
// background 0..7: fg + bg * 16.
int MakeAttr(int foreground, int background);

// What OpenFile gives back: the file number and the failure code of the open.
struct OpenedFile {
  int number = 0;
  dosfile::FileCode code = dosfile::FileCode::Ok;
};

// The services that act on the door's files: the sharing retries, OpenFile
// with its report of a missing input file, and find-first. It works on the
// file table it is given, which must outlive it.
class SystemServices {
 public:
  explicit SystemServices(dosfile::FileTable& files) : files_(&files) {}
  SystemServices(const SystemServices&) = delete;
  SystemServices& operator=(const SystemServices&) = delete;

  dosfile::FileTable& files() { return *files_; }

  // How often a read or write meeting another node's lock is retried, and the
  // pause between tries (DOS's defaults: 3 and 1).
  void SetShareRetry(int retries, int delay);
  // Opens by mode letter ("I", "O", "A", "R", "B"); gives the file number,
  // or -1 for a missing input file (after reporting it), with the door's
  // failure code of a failed open (Ok on success, and Ok for the reported
  // missing input file). A mode string that is none of the five letters (the
  // letters are case-sensitive) opens nothing and still gives the number.
  // When every file number is in use the number is 0 with code 67. The file
  // is shared (reads and writes honour other nodes' region locks) when share
  // is 1 and the door runs in network mode.
  OpenedFile OpenFile(std::string_view name, std::string_view mode, int share, int recordLength,
                      bool networkMode);
  // The report of a missing input file ("File not found - Please report to
  // sysop!" through DoorPrint); the terminal layer installs it at start-up.
  // nullptr: nothing is reported (the result is still -1).
  void SetMissingFileReporter(std::function<void()> report);

  // Find-first: 0 found, else DOS's error (2 no such file, 3 path not found,
  // 18 no more files). The name may end in a NUL, as callers hand it over.
  dosfile::FindResult FindFirst(std::string_view name, int attribute, dosfile::FindData& data);
  // The same with DOS's disk transfer area: dta (at least 43 bytes; shorter
  // ones are lengthened with blanks) receives attribute at offset 21, packed
  // time at 22, packed date at 24, size at 26 (little-endian) and the
  // NUL-ended name (at most 12 characters) at 30; result receives 0 or the
  // DOS error.
  void FindFirst(std::string_view name, int attribute, std::string& dta, int& result);

 private:
  dosfile::FileTable* files_;
  std::function<void()> missingFileReporter_;
};
