// File sharing, opening by mode letter, the multitasker tests and the two
// low-level helpers.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files.h"

void ShareInstalled(int& flag);
void SetShareRetry(int retries, int delay);
// Opens by mode letter ("I", "O", "A", "R", "B"); returns the file number, or
// -1 for a missing input file (after reporting it); failureCode gets the
// door's failure code of a failed open (0 on success).
int OpenFile(std::string_view name, std::string_view mode, int share, int recordLength,
             int& failureCode);
// The report of a missing input file ("File not found - Please report to
// sysop!" through DoorPrint); the terminal layer installs it at start-up.
void SetMissingFileReporter(void (*report)());
int DvVersion();
int DvVideoSegment(int& major, int& minor);

int FindFirst(std::string_view name, int attribute, dosfile::FindData& data);
int MakeAttr(int foreground, int background);
