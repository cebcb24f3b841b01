// The sysop's console: raw mode (always restored), the renderer that mirrors
// page 0 of the video buffer onto the terminal (CP437 as UTF-8, attributes as
// SGR, only changed cells), and the keyboard decoder that turns terminal
// escape sequences into PC keys (NUL + scan code for extended keys).
// Headless when there is no sysop terminal: keys then come only from pushKeys.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console_renderer.h"
#include "platform/console/keyboard.h"

class ClockInUse;
class WakeRegistry;

namespace console {

class Console {
 public:
  // The registry takes the terminal's input as a wake descriptor, and the
  // clock in use times the silence after an ESC; both must outlive the
  // console.
  Console(WakeRegistry& wakes, ClockInUse& clocks);
  // Puts the terminal back and takes back what open() registered.
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Takes the terminal on inFd/outFd into raw mode. False (headless) when they
  // are not a terminal. Registers inFd as a wake descriptor of the registry.
  bool open(int inFd, int outFd);
  // Puts the terminal back as found; safe to call more than once.
  void restore();
  bool isOpen() const;

  // Brings the terminal up to date with the view; writes nothing when no cell
  // or cursor changed since the last call.
  void render(const ScreenView& view);
  // Forgets what the terminal shows so the next render repaints everything.
  void invalidate();

  // The next PC key without waiting: one character, or NUL + scan code.
  bool readKey(std::string& key);
  // Queues PC keys as if typed (tests, scripted input).
  void pushKeys(std::string_view keys);

  void beep();

  // Runs the sysop's shell ($SHELL or /bin/sh) with the terminal in its normal
  // mode and waits for it; raw mode and a full repaint follow.
  int runShell();

  // Writes text straight to the console (start-up errors before the screen is up).
  void writeRaw(std::string_view bytes);

 private:
  // The crash handler's way back to raw mode's end.
  static void restoreOnCrash(void* self);
  bool enterRawMode();
  void leaveRawMode();
  void pullInput(bool woken);
  void collectDecodedKeys();

  // What restore() needs, kept apart so a signal handler can use it: plain
  // data written only by the main program before raw mode is switched on.
  struct TerminalMode {
    int inFd = -1;
    int outFd = -1;
    termios saved{};
    volatile sig_atomic_t raw = 0;  // 1 while the terminal is in our mode
  };

  WakeRegistry& wakes_;
  ClockInUse& clocks_;
  TerminalMode mode_;
  bool wakeRegistered_ = false;
  bool restorerAdded_ = false;
  // The rest, used by the main program only.
  bool open_ = false;
  ConsoleRenderer renderer_;
  keyboard::KeyDecoder decoder_;
  std::string keys_;          // PC key bytes ready for readKey (NUL + scan for extended)
  unsigned resizesSeen_ = 0;  // the terminal's resizes already painted for
};

}  // namespace console
