"""A remote start as a board makes it: the example door directory with its
DOOR.SYS, the caller on a pseudo-terminal. The caller gets the ANSI opening
screen; when he hangs up the door closes and writes DOOR.SYS back with his
time. With DROPFILE= one configuration serves every node: the node's own drop
file is read and written, whatever line 1 of the configuration says.

Faults caught: the sample directory not starting remote-style, a hang-up that
leaves the drop file unwritten or the door running, DROPFILE= ignored (line
1's file read or written instead) or its kind not taken from its name."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, read_file, run_tests, scratch  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"


def lines(data):
    return data.split(b"\r\n")


def call_and_hang_up(binary, cwd, args, caller="device"):
    with Door(binary, cwd, args, faketime=FAKETIME, caller=caller) as door:
        door.expect(b"Advanced Clepsyra")
        door.expect(b"Press")
        door.hangup()
        assert door.wait(timeout=30) == 0
        return door


def check_written_back(data, original):
    got, before = lines(data), lines(original)
    assert len(got) == 32 and got[-1] == b"", got  # 31 lines, each with CR LF
    assert got[9] == b"JOHN CALLER"
    assert got[3] == b" 1 ", got[3]
    # 60 minutes at entry, at most a minute gone during the test.
    assert got[18] in (b" 60 ", b" 59 "), got[18]
    assert got[17] == (b" 3600 " if got[18] == b" 60 " else b" 3540 "), got[17]
    assert got[0] == before[0] == b"COM1:", got[0]
    assert got[1] == b" 38400 ", got[1]  # numbers are written in their print form


def test_example_directory_starts_remote_style(binary):
    cwd = scratch()
    original = read_file(cwd, "DOOR.SYS")
    door = call_and_hang_up(binary, cwd, ["door.cfg"])
    assert b"\x1b[" in door.caller_output, "the ANSI screen for a GR caller"
    check_written_back(read_file(cwd, "DOOR.SYS"), original)


def test_dropfile_overrides_line_1(binary):
    cwd = scratch()
    original = read_file(cwd, "DOOR.SYS")
    os.makedirs(os.path.join(cwd, "node2"))
    shutil.move(os.path.join(cwd, "DOOR.SYS"), os.path.join(cwd, "node2", "DOOR.SYS"))
    # Line 1 names a PCBOARD.SYS that does not exist: the kind comes from DROPFILE=.
    with open(os.path.join(cwd, "door.cfg"), "wb") as f:
        f.write(b"/nowhere/PCBOARD.SYS\r\nWater Clock BBS\r\nSam\r\nKeeper\r\n04:00 30\r\n")
    call_and_hang_up(binary, cwd, ["door.cfg", "DROPFILE=" + os.path.join(cwd, "node2", "DOOR.SYS")])
    check_written_back(read_file(cwd, os.path.join("node2", "DOOR.SYS")), original)
    assert not os.path.exists(os.path.join(cwd, "DOOR.SYS"))
    assert not os.path.exists(os.path.join(cwd, "PCBOARD.SYS"))


def test_stdio_caller_is_no_sysop_console(binary):
    # The caller's pty is the door's stdin and stdout: it must get the door's
    # bytes for the caller, never the sysop console's screen.
    cwd = scratch()
    original = read_file(cwd, "DOOR.SYS")
    door = call_and_hang_up(binary, cwd, ["door.cfg"], caller="stdio")
    assert b"\x1b[?1049h" not in door.caller_output, "the sysop console took the caller's line"
    check_written_back(read_file(cwd, "DOOR.SYS"), original)


if __name__ == "__main__":
    run_tests([
        test_example_directory_starts_remote_style,
        test_dropfile_overrides_line_1,
        test_stdio_caller_is_no_sysop_console,
    ])
