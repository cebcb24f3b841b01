"""The account file's header kept locked by another process (a stopped node,
a stuck tool) while a caller comes in or saves.

Faults these catch: a node that waits for the lock forever, so that every
caller of every node hangs behind one stuck process; a wait that SIGHUP or a
hang-up cannot end; a caller who loses the minutes of his deposit, or gets
them without the account, when the door gives up at the save.
"""

import fcntl
import os
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (deposit, DEPOSIT, LIBFAKETIME, MENU, PRESS, Door, drop_minutes,  # noqa: E402
                     read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
BUSY = b"The accounts are busy - Please try again later!"
# The kit's own farewell: the time bank's goodbye is not reached.
RETURNING = b"Returning you to PCBoard"
RECORD = 56
# The end of the opening screen, shown before the account file is opened.
OPENING = b"minutes left in this call."


def header(count):
    return (b"DATABASE".ljust(30) + b"01-14-2027" + b"08:00:00" + count.to_bytes(2, "little") +
            bytes(6))


def account(name, balance):
    return name.ljust(30) + b"01-14-2027" + b"09:00:00" + balance.to_bytes(2, "little") + bytes(6)


class HeaderHolder:
    """This test process keeps an open-file-description write lock on the
    header record, as another node would."""

    def __init__(self, directory):
        self.fd = os.open(os.path.join(directory, "Clepsyra.dat"), os.O_RDWR)
        # struct flock: l_type, l_whence, l_start, l_len, l_pid (0 for OFD locks)
        region = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, RECORD, 0)
        fcntl.fcntl(self.fd, fcntl.F_OFD_SETLK, region)

    def release(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def door_directory():
    d = scratch()
    settings = read_file(d, "Clepsyra.shr").split(b"\r\n")
    settings[2] = b"2   Node count"
    with open(os.path.join(d, "Clepsyra.shr"), "wb") as f:
        f.write(b"\r\n".join(settings))
    accounts = header(2) + account(b"OTHER CALLER", 20)
    with open(os.path.join(d, "Clepsyra.dat"), "wb") as f:
        f.write(accounts)
    return d, accounts


def fast_clock(speed=None):
    return {"LD_PRELOAD": LIBFAKETIME,
            "FAKETIME": "@%s x%d" % (CLOCK, speed) if speed else "@" + CLOCK}


def test_lock_kept_at_start_ends_the_wait_with_the_accounts_busy(binary):
    """The limit is 30 s on the door's clock (run 10 times fast here): the
    caller is told, goes back with his time, and nothing is written."""
    d, accounts = door_directory()
    start = drop_minutes(os.path.join(d, "DOOR.SYS"))
    holder = HeaderHolder(d)
    try:
        began = time.monotonic()
        with Door(binary, d, ["door.cfg", "DOORSYS"], env=fast_clock(10)) as door:
            door.expect(OPENING)
            door.expect(BUSY, timeout=20)
            door.expect(RETURNING)
            assert door.wait() == 0
            assert PRESS not in door.caller_output
        waited = time.monotonic() - began
        assert 2.5 < waited < 15, "waited %.1f s of real time for 30 s at x10" % waited
        seconds, minutes = drop_minutes(os.path.join(d, "DOOR.SYS"))
        # 30 s and the closing's 3 s went by on the door's clock.
        assert start[1] - 1 <= minutes <= start[1], (start, minutes)
        assert read_file(d, "Clepsyra.dat") == accounts
    finally:
        holder.release()


def test_sighup_ends_the_wait_at_once(binary):
    d, accounts = door_directory()
    start = drop_minutes(os.path.join(d, "DOOR.SYS"))
    holder = HeaderHolder(d)
    try:
        with Door(binary, d, ["door.cfg", "DOORSYS"], env=fast_clock()) as door:
            door.expect(OPENING)
            time.sleep(0.5)  # the door is in its wait now
            sent = time.monotonic()
            door.proc.send_signal(signal.SIGHUP)
            assert door.wait(timeout=5) == 0
            ended = time.monotonic() - sent
            assert ended < 1, "the door took %.2f s to end after SIGHUP" % ended
            assert BUSY not in door.caller_output
        assert drop_minutes(os.path.join(d, "DOOR.SYS")) == start, "the drop file lost time"
        assert read_file(d, "Clepsyra.dat") == accounts
    finally:
        holder.release()


def test_lock_kept_at_the_save_keeps_the_callers_time(binary):
    """A deposit of 10, then the header is kept locked while the caller
    quits: the door gives up, the account stays as it was and so do the
    caller's minutes in the drop file."""
    d, accounts = door_directory()
    start = drop_minutes(os.path.join(d, "DOOR.SYS"))
    holder = None
    try:
        with Door(binary, d, ["door.cfg", "DOORSYS"], env=fast_clock(10)) as door:
            deposit(door, 10)
            holder = HeaderHolder(d)
            door.send(b"1")
            door.expect(BUSY, timeout=20)
            door.expect(RETURNING)
            assert door.wait() == 0
        assert read_file(d, "Clepsyra.dat") == accounts, "the account was written"
        minutes = drop_minutes(os.path.join(d, "DOOR.SYS"))[1]
        assert start[1] - 1 <= minutes <= start[1], "the deposit was taken: %r -> %r" % (
            start, minutes)
    finally:
        if holder:
            holder.release()


if __name__ == "__main__":
    run_tests([
        test_lock_kept_at_start_ends_the_wait_with_the_accounts_busy,
        test_sighup_ends_the_wait_at_once,
        test_lock_kept_at_the_save_keeps_the_callers_time,
    ])
