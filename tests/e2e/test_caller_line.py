"""A DOOR.SYS port or a DEVICE= that cannot be a caller's line here ends the
start at once, with the reason on standard error (the board's log) and, for
a caller the board put on standard output, a line on his screen; the drop
file and the door's files stay as they were.

- COMn: of a device that does not exist, DEVICE= of a missing path, of a
  device that is no terminal (/dev/null), of the system's console.
- The same on a caller's pseudo-terminal on standard output (a board's
  standard I/O door without STDIO): he reads that the door cannot reach him.
- A real pseudo-terminal is still the caller's line.

Faults caught: a door that opens a port no caller is on (the machine's
console, a serial port of nobody's) and holds the board's node until the
caller's idle limit; a refusal without its reason; a caller left with a
blank screen."""

import os
import pty
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FAREWELL, MENU, PRESS, Door, read_file, run_tests,  # noqa: E402
                     scratch)

FAKETIME = "2027-01-15 12:00:00"
HINT = b"A caller on a socket or on standard I/O needs SOCKET=, CONNECT= or STDIO\n"


def snapshot(directory):
    return {name: read_file(directory, name) for name in sorted(os.listdir(directory))}


def with_port(port):
    """The example DOOR.SYS with its line 1 naming another port."""
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    lines = read_file(examples, "DOOR.SYS").split(b"\r\n")
    lines[0] = port
    return b"\r\n".join(lines)


def refused(binary, args, files=None):
    """Runs the door detached; gives its standard error once it has ended,
    after checking that it changed nothing in its directory."""
    d = scratch(files)
    try:
        before = snapshot(d)
        door = Door(binary, d, args, faketime=FAKETIME, caller=None)
        try:
            assert door.wait(timeout=20) == 0, door.stderr
        finally:
            door.close()
        # The door's log keeps its words for the sysop, nothing else changes.
        log = os.path.join(d, "Clepsyra.err")
        if os.path.exists(log):
            os.remove(log)
        assert snapshot(d) == before, "the door changed its directory"
        return door.stderr
    finally:
        shutil.rmtree(d)


def test_a_line_that_is_not_there_ends_the_start(binary):
    missing = "/nonexistent-clepsyra/ttyS9"
    cases = [
        (["door.cfg", "DEVICE=" + missing], b"( " + missing.encode() + b" ) does not exist!"),
        (["door.cfg", "DEVICE=/dev/null"], b"( /dev/null ) is not a terminal!"),
        (["door.cfg", "DEVICE=/dev/console"],
         b"( /dev/console ) is the system's console, never a caller's line!"),
    ]
    # A DOOR.SYS port whose device this machine does not have.
    for n in range(16, 1, -1):
        if not os.path.exists("/dev/ttyS%d" % (n - 1)):
            cases.append((["door.cfg"], b"( /dev/ttyS%d, COM%d: of the drop file ) does not exist!"
                          % (n - 1, n), {"DOOR.SYS": with_port(b"COM%d:" % n)}))
            break
    for case in cases:
        args, said = case[0], case[1]
        stderr = refused(binary, args, case[2] if len(case) > 2 else None)
        assert stderr == b"The caller's line " + said + b"\n" + HINT, (args, stderr)


def test_a_caller_on_standard_output_reads_why(binary):
    d = scratch()
    master, slave = pty.openpty()
    try:
        command = [binary, "door.cfg", "DEVICE=/dev/null"]
        proc = subprocess.Popen(command, cwd=d, stdin=subprocess.DEVNULL, stdout=slave,
                                stderr=subprocess.PIPE, start_new_session=True)
        os.close(slave)
        slave = None
        _, stderr = proc.communicate(timeout=20)
        assert proc.returncode == 0
        assert stderr == b"The caller's line ( /dev/null ) is not a terminal!\n" + HINT, stderr
        seen = b""
        deadline = time.monotonic() + 5
        while b"sysop." not in seen and time.monotonic() < deadline:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
        assert b"The door can not reach your line; please tell the sysop." in seen, seen
        assert b"/dev/null" not in seen, "the sysop's words stay off the caller's screen"
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)
        shutil.rmtree(d)


def test_a_pseudo_terminal_is_a_callers_line(binary):
    d = scratch()
    try:
        with Door(binary, d, ["door.cfg"], faketime=FAKETIME) as door:
            door.expect(PRESS)
            door.send(b" ")
            door.expect(MENU)
            door.send(b"1")
            door.expect(FAREWELL)
            assert door.wait() == 0, door.stderr
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    run_tests([test_a_line_that_is_not_there_ends_the_start,
               test_a_caller_on_standard_output_reads_why,
               test_a_pseudo_terminal_is_a_callers_line])
