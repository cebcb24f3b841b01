"""Every kind of drop file through the real door: the board's file in the
door's directory, the caller on a pseudo-terminal (a socket, or stdio, for
DOOR32.SYS), a deposit of 10 of his 60 minutes, quit; the rewritten drop file
is compared byte for byte with the file the board must find.

Faults caught: a caller who loses or gains minutes when the board reloads
(the wrong field or form written back, the credit field of PCBoard 14
ignored, the seconds of PCBoard 12 in the wrong format); a board's file
corrupted outside the fields the door owns (lines after the old tables of
DOOR.SYS and DORINFO lost, bytes after the PCBOARD.SYS record cut off, the
line ends of DOOR32.SYS changed); a DOOR32.SYS socket or stdio caller who
never gets a menu; a broken drop file rewritten at the end instead of being
refused at the start."""

import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, deposit_and_quit, read_file, run_tests, scratch  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"


def config(drop_file):
    return "\r\n".join([drop_file, "Water Clock BBS", "Sam", "Keeper", "04:00 30", ""])


def call(binary, files, drop_name, args=(), **door_options):
    """Runs one call on a fresh door directory holding `files`; gives the
    drop file afterwards."""
    files = dict(files)
    files["door.cfg"] = config(drop_name)
    d = scratch(files)
    with Door(binary, d, ["door.cfg"] + list(args), faketime=FAKETIME, **door_options) as door:
        deposit_and_quit(door, 10)
    name = [n for n in files if n.upper() == drop_name.upper()][0]
    return read_file(d, name)


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


# -- DOOR.SYS: a board of today, 52 lines with LF ends -------------------------

DOOR_SYS = ["COM1:", "38400", "8", "2", "N", "Y", "N", "Y", "Y", "JOHN CALLER", "Springfield, IL",
            "555-555-0100", "555-555-0101", "SECRET", "10", "42", "01-14-2027", "3600", "60", "GR",
            "24", "N", "1,2", "1", "12-31-2027", "17", "Z", "3", "12", "0", "1024"] + \
           ["extra %d" % i for i in range(32, 53)]


def test_door_sys(binary):
    read = "".join(line + "\n" for line in DOOR_SYS).encode()
    got = call(binary, {"DOOR.SYS": read}, "DOOR.SYS")
    expected = crlf(["COM1:", " 38400 ", " 8 ", " 2 ", "N", "Y", "N", "Y", "Y", "JOHN CALLER",
                     "Springfield, IL".ljust(24), "555-555-0100 ", "555-555-0101 ",
                     "SECRET".ljust(12), " 10 ", " 42 ", "01-14-2027".ljust(20), " 3000 ",
                     " 50 ", "GR", " 24 ", "N", "1,2".ljust(50), " 1 ", "12-31-2027", " 17 ",
                     "Z    ", " 3 ", " 12 ", " 0 ", " 1024 "] + DOOR_SYS[31:])
    assert got == expected, (got, expected)


# -- PCBOARD.SYS, PCBoard 14 layout, 150 bytes ---------------------------------

def pcb14_record():
    r = bytearray(b"\xaa" * 150)
    r[0:9] = b"-1 0-1 0 "
    r[11] = ord("Y")
    r[13:23] = b"384009600 "  # port speed, then connect speed
    r[23:25] = struct.pack("<h", 17)
    r[40:52] = b"SECRET      "
    r[63:66] = struct.pack("<h", 1024) + b"\x01"
    r[78:80] = struct.pack("<h", 4)  # the board's own credit
    r[84:109] = b"JOHN CALLER".ljust(25)
    r[109:112] = struct.pack("<h", 60) + b"\x02"
    r[121:126] = b"\x00\x00\x00\x00" + b"1"
    return bytes(r)


def test_pcboard_14(binary):
    read = pcb14_record()
    got = call(binary, {"PCBOARD.SYS": read}, "PCBOARD.SYS")
    expected = bytearray(read)
    expected[0:8] = b"-10 -10 "
    expected[78:80] = struct.pack("<h", 4 - 10)
    assert got == bytes(expected), (got, bytes(expected))


# -- PCBOARD.SYS, PCBoard 12 layout (keyword PCB121: the caller on COM1) -------

def pcb12_record():
    r = bytearray(b"\x55" * 128)
    r[0:10] = b"-1 0 0-1  "
    r[10:14] = b"9600"
    r[14:41] = b"JOHN CALLER".ljust(27)
    r[56:58] = b"Y "
    r[70:72] = struct.pack("<h", 17)
    r[76:80] = struct.pack("<f", 3600.0)
    return bytes(r)


def test_pcboard_12(binary):
    read = pcb12_record()
    got = call(binary, {"PCBOARD.SYS": read}, "PCBOARD.SYS", ["PCB121"])
    expected = bytearray(read)
    expected[0:10] = b"-10 0 -1  "
    expected[76:80] = struct.pack("<f", 3000.0)
    assert got == bytes(expected), (got, bytes(expected))


# -- CALLINFO.BBS --------------------------------------------------------------

CALLINFO = ["JOHN CALLER", "3", "Springfield", "10", "60", "COLOR", "SECRET", "17", "0", "11:58",
            "x", "1", "0", "0", "1024", "0", "555-555-0100", "01-14-2027", "EXPERT", "Z", "y",
            "42", "24", "0", "3", "12", "8", "REMOTE", "COM1"]


def test_callinfo(binary):
    got = call(binary, {"CALLINFO.BBS": crlf(CALLINFO)}, "CALLINFO.BBS")
    expected = crlf(["JOHN CALLER", " 3 ", "Springfield".ljust(24), " 10 ", " 50 ", "COLOR",
                     "SECRET".ljust(12), " 17 ", " 0 ", "11:58", "x    ", "1".ljust(50), " 0 ",
                     " 0 ", " 1024 ", " 0 ", "555-555-0100 ", "01-14-2027".ljust(20), "EXPERT",
                     "Z    ", "y".ljust(10), " 42 ", " 24 ", " 0 ", " 3 ", " 12 ", " 8",
                     "REMOTE", "COM1"])
    assert got == expected, (got, expected)


# -- DORINFO1.DEF with a 13th line and a speed line of only the speed ----------

DORINFO = ["WATER CLOCK BBS", "SAM", "KEEPER", "COM1", "38400", "0", "JOHN", "CALLER",
           "Springfield", "1", "10", "60", "-1"]


def test_dorinfo(binary):
    got = call(binary, {"DORINFO1.DEF": crlf(DORINFO)}, "DORINFO1.DEF")
    expected = crlf(DORINFO[:5] + [" 0 ", "JOHN", "CALLER", "Springfield".ljust(24), " 1 ", " 10 ",
                                   " 50 ", "-1"])
    assert got == expected, (got, expected)


# -- DOOR32.SYS ----------------------------------------------------------------

def door32(comm_type, handle):
    return ("%d\n%d\n38400\nWater Clock BBS\n17\nJohn Caller\njcaller\n10\n60\n1\n2\n\n"
            % (comm_type, handle)).encode()


def test_door32_on_an_inherited_socket(binary):
    bbs_end, door_end = socket.socketpair()
    try:
        handle = door_end.fileno()
        files = {"door32.sys": door32(2, handle), "door.cfg": config("DOOR32.SYS")}
        d = scratch(files)
        with Door(binary, d, ["door.cfg"], faketime=FAKETIME, caller=None,
                  pass_fds=(handle,)) as door:
            door_end.close()
            door.caller_fd = bbs_end.fileno()
            deposit_and_quit(door, 10)
            door.caller_fd = None
        assert read_file(d, "door32.sys") == door32(2, handle).replace(b"\n60\n", b"\n50\n")
    finally:
        bbs_end.close()


def test_door32_handle_minus_one_is_stdio(binary):
    files = {"door32.sys": door32(2, -1), "door.cfg": config("DOOR32.SYS")}
    d = scratch(files)
    # No STDIO keyword: the drop file's impossible handle alone leads to stdio.
    with Door(binary, d, ["door.cfg"], faketime=FAKETIME, caller="stdio", extra_args=False) as door:
        deposit_and_quit(door, 10)
    assert read_file(d, "door32.sys") == door32(2, -1).replace(b"\n60\n", b"\n50\n")


# -- A broken drop file ends the start-up and is never rewritten ---------------

def test_short_door_sys_is_refused_and_left_alone(binary):
    read = crlf(DOOR_SYS[:20])
    d = scratch({"DOOR.SYS": read, "door.cfg": config("DOOR.SYS")})
    door = Door(binary, d, ["door.cfg"], faketime=FAKETIME)
    try:
        assert door.wait(timeout=20) == 0
    finally:
        door.close()
    assert b"Drop file ( DOOR.SYS ) is too short for a DOOR.SYS: 20 lines, 31 needed!" \
        in door.stderr, door.stderr
    assert read_file(d, "DOOR.SYS") == read


if __name__ == "__main__":
    run_tests([test_door_sys, test_pcboard_14, test_pcboard_12, test_callinfo, test_dorinfo,
               test_door32_on_an_inherited_socket, test_door32_handle_minus_one_is_stdio,
               test_short_door_sys_is_refused_and_left_alone])
