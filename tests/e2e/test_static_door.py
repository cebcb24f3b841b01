"""The door as a sysop's build links it: statically, C library and all
(clepsyra-static, linked as the release's door is). Every other end-to-end
test runs the build's dynamically linked door, whose clock faketime sets by
preloading a library; a static program takes no preloaded library, so this
one runs on the real clock.

A caller on a pseudo-terminal (DEVICE=) and one on a socket (SOCKET=) each
deposit 10 of the example DOOR.SYS's 60 minutes and quit; the account file
must hold a balance of 10 stamped with this machine's local date and time,
and the drop file must be written back with the minutes left. The program
must have no interpreter (PT_INTERP): a static program needs no loader.

Without clepsyra-static in the build (no static C library, a sanitized
build, CLEPSYRA_STATIC off) the test is given no program and skips.

Faults caught: a static link that drops what the door needs at run time (the
local time zone, a call's line, the locks and files of the closing), so that
the shipped door fails where the tested one works; a door "static" in name
that still needs the loader.
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Door, account_records, deposit_and_quit, drop_minutes,  # noqa: E402
                     read_file, run_tests, scratch)

SKIP = 77  # ctest's SKIP_RETURN_CODE for this test
PT_INTERP = 3


def program_headers(path):
    """The types of the ELF program's program headers (64 or 32 bits, either
    byte order)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF", "not an ELF program: %s" % path
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(order + "Q", data, 32)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 54)
    else:
        phoff, = struct.unpack_from(order + "I", data, 28)
        phentsize, phnum = struct.unpack_from(order + "HH", data, 42)
    return [struct.unpack_from(order + "I", data, phoff + i * phentsize)[0] for i in range(phnum)]


def test_the_program_needs_no_loader(binary):
    assert PT_INTERP not in program_headers(binary), "%s names a dynamic loader" % binary
    if shutil.which("file"):
        said = subprocess.run(["file", "-b", binary], capture_output=True, text=True).stdout
        assert "static" in said and "dynamically linked" not in said, said


def call(binary, line):
    """One call with a deposit of 10 on `line` ("device" or "socket"); gives
    the door directory and the wall clock before and after the call."""
    d = scratch()
    caller_end = None
    began = time.time()
    if line == "device":
        door = Door(binary, d, ["door.cfg"])
    else:
        caller_end, door_end = socket.socketpair()
        door = Door(binary, d, ["door.cfg", "SOCKET=%d" % door_end.fileno()], caller=None,
                    pass_fds=(door_end.fileno(),))
        door_end.close()
        door.caller_fd = caller_end.fileno()
    try:
        deposit_and_quit(door, 10)
        ended = time.time()
    finally:
        if caller_end is not None:
            door.caller_fd = None  # the socket's end is closed below
            caller_end.close()
        door.close()
    return d, began, ended


def test_a_deposit_on_each_line(binary):
    for line in ("device", "socket"):
        d, began, ended = call(binary, line)
        try:
            _, account = account_records(read_file(d, "Clepsyra.dat"))
            assert account[:30] == b"JOHN CALLER".ljust(30), (line, account)
            assert account[48:50] == (10).to_bytes(2, "little"), (line, account)
            # Stamped with the call's start in local time, the static C
            # library's view of the zone (or the door's own reading of
            # /etc/localtime) agreeing with this machine's.
            during = {time.strftime("%m-%d-%Y%H:%M:%S", time.localtime(t)).encode()
                      for t in range(int(began), int(ended) + 1)}
            assert account[30:48] in during, (line, account[30:48], sorted(during))
            # The drop file's 60 minutes less the 10 deposited; less one more
            # when the clock passed a minute's end during the call, since the
            # board's time runs by whole minutes of the clock (the end minute
            # is fixed at the start, the minutes left counted from it).
            seconds, left = drop_minutes(os.path.join(d, "DOOR.SYS"))
            same_minute = int(began // 60) == int(ended // 60)
            assert left in ((50,) if same_minute else (49, 50)), (line, left, began, ended)
            assert seconds == left * 60, (line, seconds, left)
        finally:
            shutil.rmtree(d)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("skipped: this build has no clepsyra-static (no static C library, "
              "a sanitizer, or CLEPSYRA_STATIC off)")
        sys.exit(SKIP)
    run_tests([test_the_program_needs_no_loader, test_a_deposit_on_each_line])
