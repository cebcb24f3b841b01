// The door directory on a file system that other machines share: what the
// door does about it at start and during the call.
#pragma once

#include <memory>

#include "kit/door/door.h"
#include "platform/files/file_system.h"
#include "platform/files/stall_watch.h"

// How long a watched step may run after the call is over (a hang-up, an end
// signal, the caller's time) before the door leaves without it, and how long
// it may run at all: longer than the header lock's wait, which looks at the
// same limits itself between its attempts.
inline constexpr double kStallGraceSeconds = 2;
inline constexpr double kStallLimitSeconds = 45;

struct SharedDirectory {
  dosfile::FileSystemInfo fileSystem;
  std::unique_ptr<StallWatch> watch;  // only on a shared file system
  long node = 0;                      // the call's node, as a stall's line names it
};

// Asks which file system holds the current directory. On one other machines
// may share, the door's file table opens its files past the client's caches
// where the file system offers that, the sysop is told on standard error
// which settings keep the accounts right, and the watch of stalled steps
// starts.
void PrepareSharedDirectory(Door& call, SharedDirectory& shared);

// Told once the account file is open (fileNumber): when it could not be
// opened past the client's cache, the sysop is told that too.
void ReportAccountFileCaching(const dosfile::FileTable& files, const SharedDirectory& shared,
                              int fileNumber);

// The time left to the caller, for a watched step.
double CallerSecondsLeft(const CallClock& times, Clock& clock);
