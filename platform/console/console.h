// The sysop's console: raw mode (always restored), the renderer that mirrors
// page 0 of the video buffer onto the terminal (CP437 as UTF-8, attributes as
// SGR, only changed cells), and the keyboard decoder that turns terminal
// escape sequences into PC keys (NUL + scan code for extended keys).
// Headless when there is no sysop terminal: keys then come only from pushKeys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// Takes the terminal on inFd/outFd into raw mode. False (headless) when they
// are not a terminal. Registers inFd as a wake descriptor of the clock.
bool open(int inFd, int outFd);
// Puts the terminal back as found; safe to call more than once and from a
// signal handler.
void restore();
bool isOpen();

struct ScreenView {
  const std::uint8_t* cells = nullptr;  // 80 x 25 x (char, attr), page 0
  int cursorRow = 0;                    // 0-based
  int cursorCol = 0;
  bool cursorVisible = true;
  std::uint64_t generation = 0;
};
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

}  // namespace console
