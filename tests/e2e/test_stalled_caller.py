"""A caller who stops reading, one who reads slowly, and one who pastes a line
far longer than the door can hold, on a pseudo-terminal and on an inherited
socket.

Faults caught: a caller whose line takes nothing more (the pty's master never
read, the socket's peer gone quiet) holds the node for ever, because the waits
for the line looked only at the carrier: neither the inactivity limit nor the
caller's time ended the call. Such a call must end by itself, through the
ordinary closing: the drop file written back with the caller's time as it was,
no account written, the sysop told why. And a slow reader must not make the
door spin: its waits block, so its processor time stays small. A line longer
than the receive ring lost its Enter, and the amount prompt waited for ever.
"""

import os
import re
import select
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (DEPOSIT, EXAMPLES, MENU, PRESS, Door, door_sys_for,  # noqa: E402
                     drop_minutes, read_file, run_tests, scratch)

# The clock runs 60 times fast: the 300-second inactivity limit is 5 s.
FAST_CLOCK = "2027-01-15 12:00:00 x60"
CLOCK = "2027-01-15 12:00:00"
TICKS = os.sysconf("SC_CLK_TCK")


def ansi_screen(size):
    """An opening screen of colour sequences and code page 437 blocks."""
    out = bytearray()
    n = 0
    while len(out) < size:
        line = bytearray()
        while len(line) < 72:
            line += b"\x1b[1;%d;%dm" % (31 + n % 7, 40 + n % 8)
            line += bytes([0xB0 + n % 4, 0xDB, 0xC4, 0xCD, 0x41 + n % 26]) * 2
            n += 1
        out += line + b"\r\n"
    return bytes(out)


def start(binary, line, files, faketime, console=False):
    """The door with the caller on a pty ("device") or a socketpair ("socket");
    returns (door, the caller's end of a socket or None)."""
    d = scratch(files)
    if line == "device":
        return Door(binary, d, ["door.cfg", "DOORSYS"], faketime=faketime, console=console), None
    caller_end, door_end = socket.socketpair()
    door = Door(binary, d, ["door.cfg", "DOORSYS", "SOCKET=%d" % door_end.fileno()],
                faketime=faketime, caller=None, console=console, pass_fds=(door_end.fileno(),))
    door_end.close()
    return door, caller_end


def console_until_exit(door, timeout):
    """What the sysop's console showed until the door ended; the caller's
    line is never read."""
    shown = b""
    deadline = time.monotonic() + timeout
    while door.proc.poll() is None:
        assert time.monotonic() < deadline, "the door did not end: %r" % shown[-600:]
        ready, _, _ = select.select([door.console_fd], [], [], 0.1)
        if ready:
            try:
                shown += os.read(door.console_fd, 65536)
            except OSError:  # the console is gone: the door is ending
                door.proc.wait(max(0.1, deadline - time.monotonic()))
    return shown


ENDINGS = [
    # (what, minutes the caller has, what the sysop is shown, the minutes the
    # board gets back: his own less the five or three the call lasted)
    ("the inactivity limit", 60, b"Sorry, but your keyboard time has expired!", (54, 55)),
    ("the caller's time", 3, b"Sorry, but your time is up!", (0, 0)),
]


def test_a_caller_who_stops_reading_is_ended(binary):
    template = read_file(EXAMPLES, "DOOR.SYS").split(b"\r\n")
    for line in ("device", "socket"):
        for what, minutes, ending, (fewest, most) in ENDINGS:
            drop = door_sys_for(template, b"JOHN CALLER", minutes)
            files = {"clpsyr1G": ansi_screen(300000), "DOOR.SYS": drop}
            door, caller_end = start(binary, line, files, FAST_CLOCK, console=True)
            try:
                began = time.monotonic()
                shown = console_until_exit(door, timeout=60)
                took = time.monotonic() - began
                assert door.proc.returncode == 0, (line, what)
                assert ending in shown, (line, what, shown[-600:])
                # The closing ran: the drop file is written back with the time
                # the caller has left, no minute moved, and no account written.
                seconds, left = drop_minutes(os.path.join(door.cwd, "DOOR.SYS"))
                assert fewest <= left <= most and seconds == left * 60, (line, what, left)
                assert not os.path.exists(os.path.join(door.cwd, "Clepsyra.dat")), (line, what)
                print("     %s, %s: ended after %.1f s" % (line, what, took))
            finally:
                door.close()
                if caller_end is not None:
                    caller_end.close()
                shutil.rmtree(door.cwd)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, all threads


def test_a_slow_reader_costs_little_processor_time(binary):
    screen = ansi_screen(40000)
    for line in ("device", "socket"):
        door, caller_end = start(binary, line, {"clpsyr1G": screen}, CLOCK)
        fd = door.caller_fd if caller_end is None else caller_end.fileno()
        try:
            got = b""
            began = time.monotonic()
            # 256 bytes every 10 ms: a tenth of what the door could send.
            while b"to continue:" not in got[-300:]:
                assert time.monotonic() - began < 30, (line, len(got))
                select.select([fd], [], [], 1)
                got += os.read(fd, 256)
                time.sleep(0.01)
            wall = time.monotonic() - began
            used = cpu_seconds(door.proc.pid)
            assert len(got) > len(screen), (line, len(got))
            # A door that spins while the line is full burns a core for the
            # whole display; one that blocks uses a few per cent of it.
            assert used < 0.25 * wall, "%s: %.2f s of processor time in %.2f s" % (line, used, wall)
            print("     %s: %.2f s of processor time in %.2f s" % (line, used, wall))
        finally:
            door.close()
            if caller_end is not None:
                caller_end.close()
            shutil.rmtree(door.cwd)


AFTER_AMOUNT = re.compile(rb"(Press Any Key To Continue)|(Please Select Option)")


def test_a_line_longer_than_the_ring_still_ends_at_its_enter(binary):
    for line in ("device", "socket"):
        door, caller_end = start(binary, line, {}, CLOCK)
        try:
            if caller_end is not None:
                door.caller_fd = caller_end.fileno()
            door.expect(PRESS)
            door.send(b" ")
            door.expect(MENU)
            door.send(b"2")
            door.expect(DEPOSIT)
            # Three times the receive ring, then the Enter; the field takes
            # its first digits and ignores the rest.
            door.send(b"1" * 24576 + b"\r")
            door.expect(AFTER_AMOUNT, timeout=20)
        finally:
            if caller_end is not None:
                door.caller_fd = None  # the socket's end is closed below
            door.close()
            if caller_end is not None:
                caller_end.close()
            shutil.rmtree(door.cwd)


if __name__ == "__main__":
    run_tests([test_a_caller_who_stops_reading_is_ended,
               test_a_slow_reader_costs_little_processor_time,
               test_a_line_longer_than_the_ring_still_ends_at_its_enter])
