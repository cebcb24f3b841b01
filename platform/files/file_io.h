// Inside the file services only: the small steps over a table of system
// calls that the table, the names, find-first and the whole-file writes
// share. Every errno is saved at once and turned into a failure code.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_codes.h"
#include "platform/files/file_syscalls.h"

namespace dosfile::io {

inline constexpr int kFileCreationMode = 0666;

// Paths (dos_names.cpp).
bool pathExists(const FileSyscalls& sys, const std::string& path);
bool isDirectory(const FileSyscalls& sys, const std::string& path);
// The entries of a directory, without "." and "..", in byte order; empty
// when it cannot be read.
std::vector<std::string> directoryEntries(const FileSyscalls& sys, const std::string& dir);
std::string joinPath(const std::string& dir, const std::string& name);
// The directory part of a resolved path ("" for the current directory).
std::string parentOf(const std::string& path);
std::string lastComponent(const std::string& path);

// Descriptors (file_syscalls.cpp).
// ENOENT means 76 when the directory the name lives in is missing.
FileCode openFailureCode(const FileSyscalls& sys, int savedErrno, const std::string& path);
int openRetryingInterrupts(const FileSyscalls& sys, const std::string& path, int flags,
                           int& savedErrno);
// Closes a descriptor once: after EINTR the descriptor is gone on Linux, and a
// second close could hit a descriptor that another open has taken meanwhile.
FileCode closeOnce(const FileSyscalls& sys, int fd);
// Where a write goes: at the descriptor's own position, or at an offset.
inline constexpr off_t kAtFilePosition = -1;
// Every byte written, a short write taken up where it stopped and EINTR tried
// again; a write that takes nothing is a full disk.
FileCode writeAll(const FileSyscalls& sys, int fd, std::string_view bytes,
                  off_t offset = kAtFilePosition);
FileCode fsyncRetryingInterrupts(const FileSyscalls& sys, int fd);

}  // namespace dosfile::io
