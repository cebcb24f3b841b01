"""A telnet caller who floods the door with option negotiation and never
reads what the door sends back.

Faults these catch: the door queueing an answer to every request, so that
its memory grows with whatever the caller sends (300 MB sent once made 292 MB
of door memory); a caller who keeps the door's answers from being written
holding the node instead of being cut off, and a cut-off call that skips the
closing steps (the drop file not written back).
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, PRESS, Door, read_file, run_tests, scratch  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"
IAC, DONT, DO = 255, 254, 253
TTYPE, ECHO = 24, 1


def door32(handle):
    return ("2\n%d\n38400\nWater Clock BBS\n17\nJohn Caller\njcaller\n10\n60\n1\n2\n\n"
            % handle).encode()


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def flood(sock, pattern, total, door):
    """Sends `pattern` over and over until `total` bytes went out or the door
    is gone; gives how many went out."""
    chunk = pattern * (65536 // len(pattern))
    sent = 0
    sock.setblocking(False)
    deadline = time.monotonic() + 120
    while sent < total and time.monotonic() < deadline:
        try:
            sent += sock.send(chunk)
        except BlockingIOError:
            if door.proc.poll() is not None:
                break
            time.sleep(0.001)
        except (BrokenPipeError, ConnectionResetError):
            break
    return sent


def test_option_flood_keeps_the_doors_memory_bounded(binary):
    bbs_end, door_end = socket.socketpair()
    try:
        handle = door_end.fileno()
        config = b"door32.sys\r\nWater Clock BBS\r\nSam\r\nKeeper\r\n04:00 30\r\n"
        d = scratch({"door32.sys": door32(handle), "door.cfg": config})
        door = Door(binary, d, ["door.cfg", "DOOR32"], faketime=FAKETIME, caller=None,
                    pass_fds=(handle,))
        door_end.close()
        # The harness reads the caller's side; the socket stays this test's to close.
        door.caller_fd = bbs_end.fileno()
        try:
            door.expect(PRESS)
            door.send(b" ")
            door.expect(MENU)
            before = resident_kib(door.proc.pid)
            # The same refused option 32 MB long: one refusal, no more.
            sent = flood(bbs_end, bytes([IAC, DO, TTYPE]), 32 << 20, door)
            assert sent >= 32 << 20, "the door stopped taking the flood at %d bytes" % sent
            time.sleep(0.5)  # the door reads what is still on the line
            grown = resident_kib(door.proc.pid) - before
            assert door.proc.poll() is None, "an answered-once flood needs no cut-off"
            assert grown < 4096, "the door's memory grew by %d KiB" % grown
            # A supported option switched on and off without end, never read:
            # the answers waiting for him pass the bound and the call ends.
            flood(bbs_end, bytes([IAC, DO, ECHO, IAC, DONT, ECHO]), 64 << 20, door)
            assert door.wait(timeout=30) == 0
        finally:
            door.caller_fd = None
            door.close()
        # The one way out: the drop file is written back, the caller's time as it was.
        assert read_file(d, "door32.sys") == door32(handle)
    finally:
        bbs_end.close()


if __name__ == "__main__":
    run_tests([test_option_flood_keeps_the_doors_memory_bounded])
