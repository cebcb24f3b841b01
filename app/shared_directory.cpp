#include "app/shared_directory.h"

#include <cstdio>
#include <string>

#include "app/account_file.h"
#include "kit/door/door.h"
#include "kit/session/session.h"
#include "kit/terminal/terminal.h"
#include "kit/time/door_time.h"
#include "platform/signals.h"

namespace {

// The settings that proved safe with two machines on one GlusterFS volume,
// and their NFS counterpart, for the sysop's warning.
constexpr const char* kSettingsToCheck =
    "check that it offers byte-range locks across machines and caches nothing on the "
    "clients: on GlusterFS the volume options performance.quick-read, "
    "performance.stat-prefetch, performance.open-behind, performance.write-behind, "
    "performance.io-cache, performance.read-ahead, performance.readdir-ahead and "
    "performance.nl-cache off, performance.strict-o-direct on, client.strict-locks on and "
    "network.ping-timeout 5; on NFS the mount options noac and lookupcache=none; and that "
    "the machines' clocks agree (README: \"Nodes on several machines\")";

// Read on the watch's thread while the door's thread is inside a step: the
// end request is atomic, the carrier a bit the serial driver's service
// thread keeps.
bool callOver(void* /*context*/) {
  int carrier = 1;
  CarrierCheck(carrier);
  return carrier == 0;
}

void leaveCall(void* context, StallReason reason, double seconds) {
  const auto* shared = static_cast<const SharedDirectory*>(context);
  char line[256];
  std::snprintf(line, sizeof line,
                "clepsyra: node %ld: a file operation on the %s file system has not returned "
                "for %.0f s and %s; the call ends without saving, no minute moved",
                shared->node, shared->fileSystem.name.c_str(), seconds,
                std::string(stallReasonText(reason)).c_str());
  signals::restoreAndExit(line, 0);
}

}  // namespace

void PrepareSharedDirectory(Door& call, SharedDirectory& shared) {
  shared.node = static_cast<long>(call.session.nodeNumber);
  if (dosfile::probeFileSystem(call.files.syscalls(), ".", shared.fileSystem) !=
      dosfile::FileCode::Ok)
    return;  // nothing known: the directory is taken for a local one
  if (!dosfile::sharedCachesMayBeStale(shared.fileSystem)) return;
  call.files.bypassCaches(true);
  // The board's log and the door's own, never a stdio caller's terminal.
  LogForSysop(call,
              "clepsyra: the door directory is on a " + shared.fileSystem.name +
                  " file system, which other machines may share; the door reads and writes " +
                  std::string(kAccountFileName) +
                  " past this machine's cache where the file system lets it, but its other files "
                  "go through it: " +
                  kSettingsToCheck + ".");
  StallWatch::Hooks hooks;
  hooks.callOver = callOver;
  hooks.leave = leaveCall;
  hooks.context = &shared;
  shared.watch = std::make_unique<StallWatch>(hooks, kStallGraceSeconds, kStallLimitSeconds);
}

void ReportAccountFileCaching(const dosfile::FileTable& files, const SharedDirectory& shared,
                              int fileNumber) {
  if (!files.bypassesCaches() || files.bypassesCache(fileNumber)) return;
  LogForSysop("clepsyra: " + std::string(kAccountFileName) +
              " could not be opened past this machine's cache (O_DIRECT refused by the " +
              shared.fileSystem.name +
              " file system): only the share's own settings keep the accounts right");
}

double CallerSecondsLeft(const CallClock& times, Clock& clock) {
  return static_cast<double>(MinutesLeft(times, clock)) * 60.0;
}
