"""The journal Clepsyra.log as a sysop reads it after real calls: one line
per save, written by the door before it hands the caller back.

Faults these catch: a save that leaves no trace of the minutes it moved (the
sysop cannot answer a caller's complaint); a line for a call that moved
nothing (a hang-up); a full-file notice the journal does not show; a line
whose numbers or name differ from what the account file holds; --check
passing over a balance changed behind the journal's back.
"""

import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (deposit, DEPOSIT, FAREWELL, MENU, PRESS, Door, drop_minutes,  # noqa: E402
                     read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
LINE = re.compile(rb"2027-01-15 12:0\d:\d\d (node=.*)\n")


def tool(binary):
    return os.path.join(os.path.dirname(binary), "app", "accounts", "clepsyra-accounts")


def journal(d):
    path = os.path.join(d, "Clepsyra.log")
    if not os.path.exists(path):
        return []
    data = read_file(d, "Clepsyra.log")
    lines = LINE.findall(data)
    assert b"".join(LINE.sub(b"", data)) == b"", data  # every line has the stamp
    return lines


def call(binary, d, steps, quit=True, end=FAREWELL):
    """One call: the opening key, then (key, amount) pairs at the menu."""
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(PRESS)
        door.send(b" ")
        for key, amount in steps:
            door.expect(MENU)
            door.send(key)
            door.expect(DEPOSIT if key == b"2" else b"Withdraw ---> ")
            door.send(b"%d\r" % amount)
        door.expect(MENU)
        if quit:
            door.send(b"1")
            door.expect(end)
        else:
            door.hangup()
        assert door.wait() == 0, door.stderr
        return door.caller_output


def test_deposits_withdrawals_and_a_hangup(binary):
    d = scratch()
    try:
        call(binary, d, [(b"2", 10), (b"2", 5)])
        call(binary, d, [(b"3", 8)])
        call(binary, d, [(b"2", 20)], quit=False)  # hangs up: nothing is saved
        assert journal(d) == [
            b'node=1 record=2 before=0 after=15 deposited=15 withdrawn=0 net=-15 '
            b'outcome=written name="JOHN CALLER"',
            b'node=1 record=2 before=15 after=7 deposited=0 withdrawn=8 net=8 '
            b'outcome=written name="JOHN CALLER"',
        ]
        balance = struct.unpack("<h", read_file(d, "Clepsyra.dat")[56 + 48:56 + 50])[0]
        assert balance == 7
        assert drop_minutes(os.path.join(d, "DOOR.SYS"))[1] == 60 - 15 + 8

        # The journal explains the balance; a hand edit of the file it does not.
        check = subprocess.run([tool(binary), "--check", d], capture_output=True)
        assert check.returncode == 0, check.stdout
        data = bytearray(read_file(d, "Clepsyra.dat"))
        data[56 + 48:56 + 50] = struct.pack("<h", 70)
        with open(os.path.join(d, "Clepsyra.dat"), "wb") as f:
            f.write(data)
        check = subprocess.run([tool(binary), "--check", d], capture_output=True)
        assert check.returncode == 1, check.stdout
        assert b'record 2 "JOHN CALLER": balance 70, but the journal\'s last line for it' in \
            check.stdout, check.stdout
    finally:
        shutil.rmtree(d)


def test_full_file_notice(binary):
    header = b"DATABASE".ljust(30) + b"01-01-2027" + b"08:00:00" + struct.pack("<hhhh", 32767, 0,
                                                                                0, 0)
    record = b"Someone".ljust(30) + b"01-01-2027" + b"08:00:00" + struct.pack("<hhhh", 1, 0, 0, 0)
    d = scratch({"Clepsyra.dat": header + record * 32766})
    try:
        with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
            deposit(door, 10)
            door.send(b"1")
            door.expect(b"The Database is full")
            door.send(b" ")
            door.expect(FAREWELL)
            assert door.wait() == 0
        assert journal(d) == [
            b'node=1 record=0 before=0 after=0 deposited=10 withdrawn=0 net=0 '
            b'outcome=full name="JOHN CALLER"',
        ]
        assert drop_minutes(os.path.join(d, "DOOR.SYS"))[1] == 60
    finally:
        shutil.rmtree(d)


def test_unwritable_journal_moves_no_minute(binary):
    d = scratch()
    try:
        os.mkdir(os.path.join(d, "Clepsyra.log"))  # cannot be opened for writing
        call(binary, d, [(b"2", 10)], end=b"Program Error # 75 Program aborting...")
        assert drop_minutes(os.path.join(d, "DOOR.SYS"))[1] == 60
        assert len(read_file(d, "Clepsyra.dat")) == 56
    finally:
        shutil.rmtree(d)


if __name__ == "__main__":
    run_tests([test_deposits_withdrawals_and_a_hangup, test_full_file_notice,
               test_unwritable_journal_moves_no_minute])
