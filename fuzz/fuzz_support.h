// What the fuzz targets share: a private scratch directory per process (the
// file targets write their input there, as a board or a sysop would leave the
// file) and a check that ends the run with a message the crash log keeps.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "kit/door/door.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/signals.h"

namespace fuzzsupport {

// A scratch directory made once per process; the current directory is moved
// there, since the door opens its files by names relative to it.
inline const std::string& scratchDirectory() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/clepsyra-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
      std::perror("scratch directory");
      std::abort();
    }
    return pattern;
  }();
  return path;
}

// Writes bytes to a file of the scratch directory, replacing what was there.
inline void writeScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = scratchDirectory() + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
}

// What a run of the real door starts from: the scratch directory, the clock
// at noon on 01-15-2027, no end requested and no key left over from the last
// input.
inline void dropLeftoverKeys() {
  std::string key;
  while (console::readKey(key)) {
  }
}
// The door of the current input, made afresh for each one, and its clock.
inline Door& freshDoor() {
  static std::optional<Door> fresh;
  fresh.reset();
  return fresh.emplace();
}
inline ManualClock& freshClock(Door& owner) {
  static std::optional<ManualClock> clock;
  clock.reset();
  return clock.emplace(owner.wakes);
}
inline void startDoorRun() {
  ManualClock& clock = freshClock(freshDoor());
  scratchDirectory();
  clock.set(1, 15, 2027, 12 * 3600.0);
  setClock(&clock);
  signals::clearEndRequest();
  dropLeftoverKeys();
}
// ... and what it leaves for the next: no key, the real clock.
inline void endDoorRun() {
  dropLeftoverKeys();
  setClock(nullptr);
}

// A property of the code under test that the input broke: the message goes
// to stderr and the abort makes libFuzzer keep the input.
inline void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzzsupport
