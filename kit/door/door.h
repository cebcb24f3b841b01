// The door's one owner of state: the session record, the serial driver, the
// local screen, the sysop's console, the file table and the system services
// over it, the clock in use and the wake registry that idle waits poll, and
// the handlers the application installs. RunDoor makes one for the call and
// everything below it is reached through it; clepsyra-accounts, which runs
// no call, makes none; a test makes its own, so that nothing of one test is
// left for the next. Members are made in the order written and destroyed in reverse: the
// driver stops its thread and restores its lines, and the console puts the
// terminal back, while the registry and the files they use are still there.
//
// The names the rest of the kit and the application call (door(), ComSend,
// WinWrite, dosfile::openFile, theClock, console::isOpen, ...) are the thin
// forwarders below, to the door that is running. Which door that is, is the
// one pointer of the kit that lives outside an object (door.cpp); the only
// other process-wide state is what signal handlers must reach (signals.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "driver/screen/screen.h"
#include "driver/serial/serial.h"
#include "kit/record/door_session.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/files/dos_files.h"
#include "platform/files/file_status.h"
#include "platform/files/flocked_file.h"
#include "sys/sys.h"

// The hand-back of the call in progress, which the session layer defines.
struct CallHandback;

class Door {
 public:
  // The new door is the running one until it is destroyed; the door that
  // ran before it (a test's outer door) runs again then.
  Door();
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  WakeRegistry wakes;
  ClockInUse clocks{wakes};
  dosfile::FileTable files;
  SystemServices system{files};
  Screen screen;
  console::Console console{wakes, clocks};
  serial_driver::Driver serial{serial_driver::wakeHooksOf(wakes)};
  DoorSession session;

  // A failure code of a file operation inside the kit goes here; without a
  // handler the door ends with "Program Error #" and the code.
  void (*failureHandler)(dosfile::FileCode code) = nullptr;
  // Held for the session layer, which alone knows its type; made at the
  // first hand-back of the call.
  std::shared_ptr<CallHandback> handback;
  // Where TellSysop's words go besides the sysop's screen: the door's log
  // file (none while empty), and whether standard error is the caller's
  // line (a board's stdio door on a pseudo-terminal), when they go to the
  // system log instead of there.
  std::string sysopLogPath;
  bool stderrIsCaller = false;
  // Whether the start has already asked if standard error is a stdio
  // caller's terminal (the command line named a stdio line); the answer
  // does not change, so opening the line asks it no more.
  bool stderrOfStdioAsked = false;

 private:
  Door* previous_;
};

// The running door. Reaching for it when no door runs is a programmer's
// error, told as such.
Door& TheDoor();

// Makes a door that lives the running one for a scope, and the one that ran
// before it the running one again at the scope's end: RunDoor's, for the
// door it is given to run.
class RunningDoor {
 public:
  explicit RunningDoor(Door& door);
  ~RunningDoor();
  RunningDoor(const RunningDoor&) = delete;
  RunningDoor& operator=(const RunningDoor&) = delete;

 private:
  Door* previous_;
};

// The session record of the running door.
inline DoorSession& door() {
  return TheDoor().session;
}
// Puts the record back to its start values (the top of DoorStart).
inline void resetDoorSession() {
  door() = DoorSession{};
}

// The clock and its registry.
inline Clock& theClock() {
  return TheDoor().clocks.clock();
}
inline void setClock(Clock* clock) {  // nullptr restores the system clock
  TheDoor().clocks.install(clock);
}
inline void addIdleHook(std::function<void()> hook) {
  TheDoor().wakes.addIdleHook(std::move(hook));
}
inline void clearIdleHooks() {
  TheDoor().wakes.clearIdleHooks();
}

// The serial driver.
inline ComStatus ComSetAddress(int port, int base, int irq) {
  return TheDoor().serial.ComSetAddress(port, base, irq);
}
inline ComStatus ComOpen(int port, int baud, int parity, int stopBits, int dataBits) {
  return TheDoor().serial.ComOpen(port, baud, parity, stopBits, dataBits);
}
inline ComStatus ComSend(int port, std::string_view text) {
  return TheDoor().serial.ComSend(port, text);
}
inline std::string ComRead(int port, int n, ComStatus& status) {
  return TheDoor().serial.ComRead(port, n, status);
}
inline ComStatus ComInCount(int port, int& count) {
  return TheDoor().serial.ComInCount(port, count);
}
inline ComStatus ComOutStatus(int port, int& sent, int& pending) {
  return TheDoor().serial.ComOutStatus(port, sent, pending);
}
inline ComStatus ComModemBits(int port, ModemBits& bits) {
  return TheDoor().serial.ComModemBits(port, bits);
}
inline ComStatus ComSuspend(int port) {
  return TheDoor().serial.ComSuspend(port);
}
inline ComStatus ComResume(int port) {
  return TheDoor().serial.ComResume(port);
}
inline ComStatus ComClose(int port) {
  return TheDoor().serial.ComClose(port);
}
inline void ComUsePs2Ports() {
  TheDoor().serial.ComUsePs2Ports();
}
inline ComStatus ComSetBacking(int port, const LineBacking& backing) {
  return TheDoor().serial.ComSetBacking(port, backing);
}
inline void ComWaitChange(double timeoutSeconds) {
  TheDoor().serial.ComWaitChange(timeoutSeconds);
}
inline void ComShutdown() {
  TheDoor().serial.ComShutdown();
}

// The local screen.
inline WinStatus WinDefine(int win, int page, int top, int left, int bottom, int right) {
  return TheDoor().screen.WinDefine(win, page, top, left, bottom, right);
}
inline WinStatus WinAnsi(int win) {
  return TheDoor().screen.WinAnsi(win);
}
inline WinStatus WinSetSegment(int win, int segment) {
  return TheDoor().screen.WinSetSegment(win, segment);
}
inline WinStatus WinWrite(int win, std::string_view text) {
  return TheDoor().screen.WinWrite(win, text);
}
inline WinStatus WinGetCursor(int win, int& row, int& col) {
  return TheDoor().screen.WinGetCursor(win, row, col);
}
inline WinStatus WinLocate(int win, int row, int col) {
  return TheDoor().screen.WinLocate(win, row, col);
}
inline WinStatus WinClear(int win) {
  return TheDoor().screen.WinClear(win);
}
inline WinStatus WinSetAttr(int win, int attr) {
  return TheDoor().screen.WinSetAttr(win, attr);
}
inline VideoState& videoState() {
  return TheDoor().screen.videoState();
}
inline std::uint16_t videoSegment() {
  return TheDoor().screen.videoSegment();
}

// The sysop's console.
namespace console {
inline bool readKey(std::string& key) {
  return TheDoor().console.readKey(key);
}
inline void pushKeys(std::string_view keys) {
  TheDoor().console.pushKeys(keys);
}
}  // namespace console

// The file table.
namespace dosfile {
inline std::string resolveDosPath(std::string_view name) {
  return TheDoor().files.resolveDosPath(name);
}
inline int lowestFreeFileNumber() {
  return TheDoor().files.lowestFreeFileNumber();
}
inline FileCode openFile(int number, std::string_view name, OpenMode mode, int recordLength,
                         bool shared) {
  return TheDoor().files.openFile(number, name, mode, recordLength, shared);
}
inline FileCode closeFile(int number) {
  return TheDoor().files.closeFile(number);
}
inline void closeAllFiles() {
  TheDoor().files.closeAllFiles();
}
inline bool isOpen(int number) {
  return TheDoor().files.isOpen(number);
}
inline FileCode readLine(int number, std::string& line) {
  return TheDoor().files.readLine(number, line);
}
inline FileCode unlockBytes(int number, long offset, long length) {
  return TheDoor().files.unlockBytes(number, offset, length);
}
inline void setShareRetry(int count, int delay) {
  TheDoor().files.setShareRetry(count, delay);
}
inline FileCode removeFile(std::string_view name) {
  return TheDoor().files.removeFile(name);
}
inline void pauseMilliseconds(long ms, bool (*stop)() = nullptr) {
  pauseMilliseconds(TheDoor().files.syscalls(), ms, stop);
}
inline PathStatus pathStatus(const std::string& path) {
  return pathStatus(TheDoor().files.syscalls(), path);
}
inline FileCode readWholeFile(const std::string& path, std::string& bytes) {
  return readWholeFile(TheDoor().files.syscalls(), path, bytes);
}
// The system calls of the running door's files, which what does I/O by name
// (a FileReplacement, a FlockedFile) makes through.
inline const FileSyscalls& doorSyscalls() {
  return TheDoor().files.syscalls();
}
}  // namespace dosfile

// The system services.
inline void SetShareRetry(int retries, int delay) {
  TheDoor().system.SetShareRetry(retries, delay);
}
inline OpenedFile OpenFile(std::string_view name, std::string_view mode, int share,
                           int recordLength, bool networkMode) {
  return TheDoor().system.OpenFile(name, mode, share, recordLength, networkMode);
}
inline dosfile::FindResult FindFirst(std::string_view name, int attribute,
                                     dosfile::FindData& data) {
  return TheDoor().system.FindFirst(name, attribute, data);
}
inline void FindFirst(std::string_view name, int attribute, std::string& dta, int& result) {
  TheDoor().system.FindFirst(name, attribute, dta, result);
}
