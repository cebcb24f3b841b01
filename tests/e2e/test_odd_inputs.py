"""Drop files that cannot be a real caller's, through the real door: each row
is a DOOR.SYS as some board or a damaged disk leaves it, the call made on it,
and what the board gets back.

Faults these catch: a board's 0 or negative minutes turned into a day's
(-60 came back as 1370, 0 minutes at hh:mm:59.5 as 1439); minutes written back
in an exponent form no board reads (2.147484E+09, 1E+20); LF CR line ends
that shift every field (60 minutes read as 5); an account opened under an
empty name.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (DEPOSIT, FAREWELL, MENU, PRESS, Door, read_file,  # noqa: E402
                     run_tests, scratch)

DAY = "2027-01-15"


def door_sys_lines(directory):
    return read_file(directory, "DOOR.SYS").split(b"\r\n")


def write_door_sys(directory, lines, end=b"\r\n"):
    with open(os.path.join(directory, "DOOR.SYS"), "wb") as f:
        f.write(end.join(lines) + end)


def time_up(door):
    door.expect(b"Sorry, but your time is up!")
    assert door.wait() == 0, door.stderr


def deposit_then_quit(amount):
    def call(door):
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"2")
        door.expect(DEPOSIT)
        door.send(b"%d\r" % amount)
        door.expect(MENU)
        door.send(b"1")
        door.expect(FAREWELL)
        assert door.wait() == 0, door.stderr
    return call


def refused_without_a_name(door):
    door.expect(b"The BBS gave this door no name for you")
    assert door.wait() == 0
    assert b"gives no name for the caller!" in door.stderr, door.stderr


# name, lines changed (1-based: value), line end, clock, the call,
# DOOR.SYS lines 18 and 19 afterwards (None: the file as the board wrote it).
ROWS = [
    ("the board's -60 minutes", {18: b"-3600", 19: b"-60"}, b"\r\n", "12:00:00", time_up,
     (-3600, -60)),
    ("the board's -1 minute", {18: b"-60", 19: b"-1"}, b"\r\n", "12:00:00", time_up, (-60, -1)),
    ("0 minutes half a second before the next minute", {18: b"0", 19: b"0"}, b"\r\n",
     "12:00:59.5", time_up, (0, 0)),
    ("2147483647 minutes and a deposit of 10", {18: b"2147483647", 19: b"2147483647"}, b"\r\n",
     "12:00:00", deposit_then_quit(10), (8388598 * 60, 8388598)),
    ("twenty digits of minutes", {19: b"99999999999999999999"}, b"\r\n", "12:00:00",
     deposit_then_quit(0), (8388608 * 60, 8388608)),
    ("LF CR line ends", {}, b"\n\r", "12:00:00", deposit_then_quit(5), (55 * 60, 55)),
    ("an empty name", {10: b""}, b"\r\n", "12:00:00", refused_without_a_name, None),
]


def test_odd_drop_files(binary):
    failures = []
    for name, changes, end, clock, call, written in ROWS:
        d = scratch()
        lines = [line for line in door_sys_lines(d) if line]
        for number, value in changes.items():
            lines[number - 1] = value
        write_door_sys(d, lines, end)
        before = read_file(d, "DOOR.SYS")
        with Door(binary, d, ["door.cfg"], faketime=DAY + " " + clock) as door:
            call(door)
            got = door.caller_output
        after = door_sys_lines(d)
        if written is None:
            if read_file(d, "DOOR.SYS") != before:
                failures.append((name, "the board's file was rewritten"))
            if os.path.exists(os.path.join(d, "Clepsyra.dat")):
                failures.append((name, "an account file was made"))
            continue
        back = (after[17], after[18])
        # Integers as the board reads them: a blank before a number that is
        # not negative, one after it.
        expected = tuple((b" " if n >= 0 else b"") + b"%d " % n for n in written)
        if back != expected:
            failures.append((name, back, expected, got[-300:]))
        if after[19] != b"GR":
            failures.append((name, "line 20 shifted", after[19]))
    assert not failures, failures


if __name__ == "__main__":
    run_tests([test_odd_drop_files])
