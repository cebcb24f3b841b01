"""The caller's minutes and the board's file move together, or neither does.

A caller deposits 10 minutes and quits while the board's drop file has been
made immutable under the door (as a board or a careless sysop may leave it),
or while the board's own file (Synchronet's MODUSER.DAT, the launcher's
CLEPSYRA.NET) cannot be made: the door must find it before the account is
saved, tell the caller, save nothing and leave the caller's minutes in the
drop file as they were (an immutable one byte for byte). Without such a
fault the board's files must carry the change: DOOR.SYS line 42 for
BOARD=SBBS, CLEPSYRA.NET for BOARD=SBBSJS, also when the caller hangs up
once the account is saved.

Faults caught: minutes out of nothing (the deposit kept in the account while
the board keeps all the caller's time), a drop file half rewritten, a board
file written for a save that never happened, a hang-up after the save that
loses the board its minutes.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (deposit, DEPOSIT, FAREWELL, MENU, PRESS, Door, account_records,  # noqa: E402
                     drop_minutes, farewell, read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
NOT_WRITTEN = b"can not be written just now"
CALLER = b"JOHN CALLER"


def doorsys52(credit):
    """The example DOOR.SYS grown to Synchronet's 52 lines, line 42 the credit."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                           "DOOR.SYS"), "rb") as f:
        lines = f.read().split(b"\r\n")
    lines = [line for line in lines if line != b""][:31]
    lines += [b""] * (52 - len(lines))
    lines[41] = credit
    return b"\r\n".join(lines) + b"\r\n"


def balance(directory):
    path = os.path.join(directory, "Clepsyra.dat")
    if not os.path.exists(path):
        return None
    for record in account_records(read_file(directory, "Clepsyra.dat"))[1:]:
        if record[:30].rstrip(b" ") == CALLER:
            return int.from_bytes(record[48:50], "little", signed=True)
    return None


def goodbye_of(args):
    """Synchronet's name in the goodbye where BOARD= names it."""
    return farewell(b"Synchronet") if any(a.startswith("BOARD=SBBS") for a in args) else FAREWELL


def call_with_deposit(binary, directory, args, at_menu=None):
    """Deposit 10 and quit; returns what the caller saw."""
    with Door(binary, directory, args, faketime=CLOCK, caller="stdio") as door:
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        if at_menu:
            at_menu()
        door.send(b"2")
        door.expect(DEPOSIT)
        door.send(b"10\r")
        door.expect(MENU)
        door.send(b"1")
        goodbye = goodbye_of(args)
        seen = door.expect(re.compile(re.escape(goodbye) + b"|" + NOT_WRITTEN))
        if NOT_WRITTEN in seen:
            door.send(b" ")
            door.expect(goodbye)
        assert door.wait() == 0
        return seen, door.stderr


def chattr(flag, path):
    subprocess.run(["chattr", flag, path], check=True, capture_output=True)


def test_board_files_carry_the_deposit(binary):
    for name, args, credit, check in [
        ("no board", ["door.cfg"], b"40", None),
        ("BOARD=SBBS: line 42", ["door.cfg", "BOARD=SBBS"], b"40",
         lambda d: read_file(d, "DOOR.SYS").split(b"\r\n")[41] == b"30"),
        ("BOARD=SBBSJS: CLEPSYRA.NET", ["door.cfg", "BOARD=SBBSJS"], b"40",
         lambda d: read_file(d, "CLEPSYRA.NET") == b"-600\r\n"),
    ]:
        d = scratch({"DOOR.SYS": doorsys52(credit)})
        try:
            seen, _ = call_with_deposit(binary, d, args)
            assert goodbye_of(args) in seen, name
            assert balance(d) == 10, (name, balance(d))
            assert check is None or check(d), (name, sorted(os.listdir(d)))
            assert not [f for f in os.listdir(d) if f.startswith(".")], (name, os.listdir(d))
        finally:
            shutil.rmtree(d)


def test_unwritable_board_files_move_no_minute(binary):
    for name, args, fault in [
        ("no board, drop file immutable", ["door.cfg"], "immutable"),
        ("BOARD=SBBS, drop file immutable", ["door.cfg", "BOARD=SBBS"], "immutable"),
        ("BOARD=SBBSJS, drop file immutable", ["door.cfg", "BOARD=SBBSJS"], "immutable"),
        ("BOARD=SBBSJS, CLEPSYRA.NET impossible", ["door.cfg", "BOARD=SBBSJS"],
         "result"),
    ]:
        d = scratch({"DOOR.SYS": doorsys52(b"40")})
        drop = os.path.join(d, "DOOR.SYS")
        try:
            before = read_file(d, "DOOR.SYS")
            if fault == "result":
                # A directory that is not empty holds the result's name.
                os.makedirs(os.path.join(d, "CLEPSYRA.NET", "kept"))
            seen, stderr = call_with_deposit(binary, d, args, at_menu=lambda: fault == "immutable" and
                                   chattr("+i", drop))
            assert NOT_WRITTEN in seen, (name, seen[-300:])
            assert b"minutes were not moved and his account was not saved" in stderr, (
                name, stderr)
            assert balance(d) in (None, 0), (name, balance(d))
            if fault == "immutable":
                assert read_file(d, "DOOR.SYS") == before, name
            else:
                # Rewritten at the end as after any call that moved nothing.
                assert drop_minutes(drop) == (3600, 60), (name, drop_minutes(drop))
            assert not os.path.isfile(os.path.join(d, "CLEPSYRA.NET")), name
            assert not [f for f in os.listdir(d) if f.startswith(".")], (name, os.listdir(d))
        finally:
            subprocess.run(["chattr", "-i", drop], capture_output=True)
            shutil.rmtree(d)


def test_hangup_after_the_save(binary):
    """The line dropped once the account is saved: the board's files still
    carry the change."""
    for name, args in [("no board", ["door.cfg"]),
                       ("BOARD=SBBSJS", ["door.cfg", "BOARD=SBBSJS"])]:
        d = scratch({"DOOR.SYS": doorsys52(b"40")})
        try:
            with Door(binary, d, args, faketime=CLOCK, caller="stdio") as door:
                deposit(door, 10)
                door.send(b"1")
                # The goodbye comes after the save, before the board's files.
                door.expect(b"Thank You for using")
                door.hangup()
                assert door.wait() == 0
            assert balance(d) == 10, (name, balance(d))
            assert drop_minutes(drop_path(d)) == (3000, 50), (name, drop_minutes(drop_path(d)))
            if "BOARD=SBBSJS" in args:
                assert read_file(d, "CLEPSYRA.NET") == b"-600\r\n", name
        finally:
            shutil.rmtree(d)


def drop_path(directory):
    return os.path.join(directory, "DOOR.SYS")


if __name__ == "__main__":
    if shutil.which("chattr") is None:
        print("skipped: chattr is missing (e2fsprogs)")
        sys.exit(77)
    run_tests([test_board_files_carry_the_deposit, test_unwritable_board_files_move_no_minute,
               test_hangup_after_the_save])
