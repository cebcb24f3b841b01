// Signals of a door: SIGHUP is a lost carrier, SIGTERM ends the door the same
// way, SIGPIPE is ignored (a failed write counts as a lost carrier), and a
// crash restores the terminal and the serial line before the program dies.
#pragma once

class WakeRegistry;

namespace signals {

// Installs the handlers once for the process, and makes the end request's
// descriptor a wake descriptor of the registry, so the idle waits of the door
// that owns it end when the door is asked to end.
void install(WakeRegistry& wakes);

// True once SIGHUP or SIGTERM arrived; the door then ends through its closing.
bool endRequested();
// For tests.
void clearEndRequest();
void requestEnd();

// Restorers run on a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) before
// the signal is raised again, newest first, each with the object it restores
// (a line, the console). They must be async-signal-safe. At most 8; an object
// removes its restorer before it is destroyed.
using Restorer = void (*)(void* object);
void addCrashRestorer(Restorer restorer, void* object);
void removeCrashRestorer(Restorer restorer, void* object);

// Ends the process now from any thread, without unwinding: the crash
// restorers put the line and the terminal back, the line (when given) goes
// to standard error for the board's log, and the process exits with code.
// For a call that must end while its thread is stuck in a system call.
[[noreturn]] void restoreAndExit(const char* line, int code);

// Descriptor that becomes readable when an end is requested, so idle waits wake.
int endRequestFd();

// Counts SIGWINCH from the first call on (the handler is installed then): a
// console whose terminal was resized since it last looked paints it again.
void watchResizes();
unsigned resizeCount();

}  // namespace signals
