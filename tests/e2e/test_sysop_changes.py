"""The sysop's changes with clepsyra-accounts while a caller is on line: the
door is in its menu with a deposit not yet saved when the sysop changes the
same account; when the caller quits, both changes are in the account, the
journal tells both, and --check finds every balance explained.

Faults these catch: a node's save that writes the balance it read at the
start of the call over the sysop's change (the sysop's minutes lost, or
taken minutes given back); a change written without the nodes' locks or
without its journal line; a caller whose account was renamed or merged away
under him writing into a record that is no longer his.
"""

import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (deposit, DEPOSIT, FAREWELL, MENU, PRESS, Door, account_records,  # noqa: E402
                     deposit_and_quit, drop_minutes, read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
NAME = b"JOHN CALLER"


def tool(binary):
    return os.path.join(os.path.dirname(binary), "app", "accounts", "clepsyra-accounts")


def record(name, balance, deposited=0):
    return (name.ljust(30) + b"01-15-2027" + b"11:00:00" +
            struct.pack("<hhhh", balance, 0, deposited, 0))


def accounts(d):
    """(name, balance, deposited today) of each account record."""
    return [(r[:30].rstrip(b" "), struct.unpack("<h", r[48:50])[0], struct.unpack("<h", r[52:54])[0])
            for r in account_records(read_file(d, "Clepsyra.dat"))[1:]]


def outcomes(d):
    return re.findall(rb"node=(\S+) record=(\d+) before=(-?\d+) after=(-?\d+) .*outcome=(\S+)",
                      read_file(d, "Clepsyra.log"))


CASES = [
    # (what, tool arguments, accounts after, journal after the first call's line)
    ("give", ["--give=20", "--account=JOHN CALLER"],
     [(NAME, 35, 15)],
     [(b"sysop", b"2", b"10", b"30", b"given"), (b"1", b"2", b"30", b"35", b"written")]),
    ("take", ["--take=4", "--record=2"],
     [(NAME, 11, 15)],
     [(b"sysop", b"2", b"10", b"6", b"taken"), (b"1", b"2", b"6", b"11", b"written")]),
    ("reset the day", ["--reset-day", "--account=JOHN CALLER"],
     [(NAME, 15, 5)],
     [(b"sysop", b"2", b"10", b"10", b"reset"), (b"1", b"2", b"10", b"15", b"written")]),
    # Renamed under him: his save takes a record of his own name, as a new
    # caller's does, with this call's minutes only.
    ("rename", ["--rename=JOHN Q CALLER", "--record=2"],
     [(b"JOHN Q CALLER", 10, 10), (NAME, 5, 5)],
     [(b"sysop", b"2", b"10", b"10", b"renamed"), (b"1", b"3", b"0", b"5", b"written")]),
    ("merge", ["--merge=3", "--account=JOHN CALLER"],
     [(NAME, 22, 15), (b"", 0, 0)],
     [(b"sysop", b"2", b"10", b"17", b"merged"), (b"sysop", b"3", b"7", b"0", b"freed"),
      (b"1", b"2", b"17", b"22", b"written")]),
]


def test_changes_while_the_caller_is_in_the_menu(binary):
    for what, args, after, journal in CASES:
        d = scratch()
        try:
            with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
                deposit_and_quit(door, 10)
            if what == "merge":
                data = read_file(d, "Clepsyra.dat")
                header = data[:48] + struct.pack("<h", 3) + data[50:56]
                with open(os.path.join(d, "Clepsyra.dat"), "wb") as f:
                    f.write(header + data[56:112] + record(b"J CALLER", 7))
            first = outcomes(d)
            with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
                deposit(door, 5)
                # The sysop, while the caller looks at the menu.
                change = subprocess.run([tool(binary)] + args + [d], capture_output=True)
                assert change.returncode == 0, (what, change.stdout, change.stderr)
                door.send(b"1")
                door.expect(FAREWELL)
                assert door.wait() == 0, door.stderr
            assert accounts(d) == after, (what, accounts(d))
            assert outcomes(d)[len(first):] == journal, (what, outcomes(d))
            assert drop_minutes(os.path.join(d, "DOOR.SYS"))[1] == 45, what
            check = subprocess.run([tool(binary), "--check", d], capture_output=True)
            assert check.returncode == 0, (what, check.stdout)
            assert b"every balance explained by" in check.stdout, check.stdout
        finally:
            shutil.rmtree(d)


if __name__ == "__main__":
    run_tests([test_changes_while_the_caller_is_in_the_menu])
