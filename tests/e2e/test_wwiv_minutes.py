"""Minutes that move on WWIV 5: the real door with BOARD=WWIV, WWIV's drop
files as WWIV writes them (LF ends, in the node's temporary directory) and a
user.lst laid out as WWIV's (packed 1024-byte records, user N at N x 1024).

- A deposit takes its seconds off the caller's extratime, a withdrawal on the
  next call adds them, and not one other byte of user.lst changes.
- DOOR32.SYS: the data directory comes from chain.txt beside it.
- DORINFO1.DEF as WWIV writes it with aliases on (the alias on line 7, line
  8 empty): the caller is his alias, and his own record takes the minutes.
- A record that is someone else's, or none at all, is known at the start:
  the caller is told before the menu, his deposit is refused there, and
  user.lst, the account file and the drop file's minutes stay as they were;
  the sysop reads why on standard error.
- WWIV's flock held for a moment at the end of the call: the door waits for
  it and then writes.

Faults caught: minutes that never reach WWIV (nothing written, or written to
the wrong record or offset, or as minutes instead of seconds), a write that
tramples the rest of the caller's record or another user's, a door that
writes past WWIV's lock or gives up at once when WWIV holds it, and an
account saved while the board's minutes did not move, an alias read with a
blank after it (no record is then his), and a caller who learns only at Quit
that his deposit never counted."""

import fcntl
import os
import shutil
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (DEPOSIT, MENU, PRESS, Door, account_records, farewell,  # noqa: E402
                     read_file, run_tests, scratch)

FAKETIME = "2027-01-15 12:00:00"
RECORD = 1024
EXTRATIME = 872


def record(name, real_name, extratime):
    """A WWIV userrec: a byte pattern everywhere (so that a stray write
    shows), the name fields NUL-ended, extratime a little-endian float."""
    data = bytearray((0x40 + i % 61) for i in range(RECORD))
    data[0:31] = name.encode().ljust(31, b"\0")
    data[31:52] = real_name.encode().ljust(21, b"\0")
    data[EXTRATIME:EXTRATIME + 4] = struct.pack("<f", extratime)
    return bytes(data)


USERS = bytes(RECORD) + record("SYSOP", "Sam Keeper", 0) + \
    record("JCALLER", "John Caller", 120) + record("ZED", "", -60)


def extratime(data, user):
    return struct.unpack("<f", data[user * RECORD + EXTRATIME:user * RECORD + EXTRATIME + 4])[0]


def same_but_extratime(before, after, user):
    assert len(after) == len(before)
    start = user * RECORD + EXTRATIME
    diff = [i for i in range(len(before)) if before[i] != after[i]]
    assert all(start <= i < start + 4 for i in diff), "bytes changed: %r" % diff[:20]


def balance(accounts):
    """The caller's balance in the door's account file."""
    mine = [r for r in account_records(accounts)[1:] if r[:30].rstrip().lower() == b"john caller"]
    assert len(mine) == 1, account_records(accounts)
    return int.from_bytes(mine[0][48:50], "little", signed=True)


def wwiv_door_sys(user, real_name, data_dir):
    """DOOR.SYS as bbs/dropfile.cpp writes it for a remote caller."""
    lines = ["COM1", "38400", "8", "1", "38400", "Y", "N", "N", "N", real_name,
             "Springfield, IL", "555-0100", real_name, "X", "20", "12", "12/24/26", "3600", "60",
             "GR", "25", "N", "1,2,3", "0", "12/31/99", str(user), "Y", "0", "0", "0", "0",
             "01/01/80", data_dir, "/bbs/gfiles", "Sam Keeper", "JCALLER", "00:01", "Y", "N",
             "N", "7", "0", "12/24/26", "12:00", "00:01", "99", "0", "0", "0", "", "0", "0"]
    return "".join(line + "\n" for line in lines)


def wwiv_chain_txt(user, data_dir):
    lines = [str(user), "JCALLER", "John Caller", "", "40", "M", "      0.00", "12/24/26", "80",
             "25", "20", "0", "0", "1", "1", "    3600.00", "/bbs/gfiles", data_dir,
             "/bbs/logs/270115.log", "38400", "1", "Water Clock BBS", "Sam Keeper", "43200",
             "0", "0", "0", "0", "0", "8N1", "38400", "0"]
    return "".join(line + "\n" for line in lines)


class Node:
    """A door directory with WWIV beside it: wwiv/temp (the drop files) and
    wwiv/data/user.lst, all inside one scratch directory."""

    def __init__(self, drop_name, drop_text, extra=None):
        self.dir = scratch()
        self.data = os.path.join(self.dir, "wwiv", "data")
        self.temp = os.path.join(self.dir, "wwiv", "temp")
        os.makedirs(self.data)
        os.makedirs(self.temp)
        self.users = os.path.join(self.data, "user.lst")
        with open(self.users, "wb") as f:
            f.write(USERS)
        self.drop = os.path.join(self.temp, drop_name)
        self.write(drop_name, drop_text(self.data))
        for name, text in (extra or {}).items():
            self.write(name, text(self.data))

    def write(self, name, text):
        with open(os.path.join(self.temp, name), "w") as f:
            f.write(text)

    def user_list(self):
        return read_file(self.data, "user.lst")

    def account_file(self):
        """The door's account file, or None while it has none."""
        path = os.path.join(self.dir, "Clepsyra.dat")
        return read_file(self.dir, "Clepsyra.dat") if os.path.exists(path) else None

    def call(self, binary, keys, kind="DOORSYS", while_running=None, refused=False):
        """One call through the menu: `keys` are (expected, answer) pairs
        after the opening screen; then quit (and, when the board's record
        is refused, the caller's notice). Gives the door's stderr."""
        args = ["door.cfg", "BOARD=WWIV", kind, "DROPFILE=" + self.drop]
        with Door(binary, self.dir, args, faketime=FAKETIME, caller="stdio") as door:
            door.expect(PRESS)
            door.send(b" ")
            for expected, answer in keys:
                door.expect(expected)
                door.send(answer)
            door.expect(MENU)
            if while_running:
                while_running()
            door.send(b"1")
            if refused:
                door.expect(b"your time and your account stay as they were.")
                door.send(b" ")
            door.expect(farewell(b"WWIV"))
            assert door.wait() == 0, door.stderr
            return door.stderr

    def remove(self):
        shutil.rmtree(self.dir)


DEPOSIT_10 = [(MENU, b"2"), (DEPOSIT, b"10\r")]
WITHDRAW_4 = [(MENU, b"3"), (b"Withdraw ---> ", b"4\r")]


def test_deposit_and_withdrawal_move_only_the_callers_extratime(binary):
    node = Node("door.sys", lambda data: wwiv_door_sys(2, "John Caller", data))
    try:
        before = node.user_list()
        node.call(binary, DEPOSIT_10)
        assert balance(node.account_file()) == 10
        after_deposit = node.user_list()
        same_but_extratime(before, after_deposit, 2)
        assert extratime(after_deposit, 2) == 120 - 600
        node.call(binary, WITHDRAW_4)
        assert balance(node.account_file()) == 6
        after_withdrawal = node.user_list()
        same_but_extratime(before, after_withdrawal, 2)
        assert extratime(after_withdrawal, 2) == 120 - 600 + 240
        assert os.listdir(node.data) == ["user.lst"], "nothing left beside user.lst"
    finally:
        node.remove()


def test_door32_finds_the_data_directory_in_chain_txt(binary):
    node = Node("door32.sys",
                lambda data: "0\n0\n38400\nWWIV 5.9.0\n3\nZed\nZED\n20\n3600\n1\n1\n",
                {"chain.txt": lambda data: wwiv_chain_txt(3, data)})
    try:
        before = node.user_list()
        node.call(binary, DEPOSIT_10, kind="DOOR32")
        after = node.user_list()
        same_but_extratime(before, after, 3)
        assert extratime(after, 3) == -60 - 600
    finally:
        node.remove()


def wwiv_dorinfo(alias):
    """DORINFO1.DEF as bbs/dropfile.cpp writes it with aliases on: the alias
    on line 7, line 8 empty, CR LF ends."""
    lines = ["Water Clock BBS", "Sam Keeper", "", "COM1", "38400 BAUD,N,8,1", "0", alias, "",
             "Springfield, IL", "1", "20", "60"]
    return "".join(line + "\r\n" for line in lines)


def test_dorinfo_alias_is_the_callers_record(binary):
    node = Node("dorinfo1.def", lambda data: wwiv_dorinfo("JCALLER"),
                {"chain.txt": lambda data: wwiv_chain_txt(2, data)})
    try:
        before = node.user_list()
        node.call(binary, DEPOSIT_10, kind="RBBS")
        after = node.user_list()
        same_but_extratime(before, after, 2)
        assert extratime(after, 2) == 120 - 600
    finally:
        node.remove()


CLOSED = b"are closed. Press a key to continue"
REFUSED_DEPOSIT = [(CLOSED, b" "), (MENU, b"2"), (DEPOSIT, b"10\r"),
                   (b"BBS Can't Take Minutes Back", b" ")]


def test_not_the_callers_record_is_known_at_the_start(binary):
    cases = [
        ("someone else's record", 1, "record of user 1 is \"SYSOP\", not the caller"),
        ("no such record", 9, "has no record of user 9 (3 users)"),
    ]
    for name, user, said in cases:
        node = Node("door.sys", lambda data: wwiv_door_sys(user, "John Caller", data))
        try:
            before = node.user_list()
            drop_before = read_file(node.temp, "door.sys")
            stderr = node.call(binary, REFUSED_DEPOSIT)
            assert said.encode() in stderr, (name, stderr)
            assert b"can neither deposit nor withdraw" in stderr, (name, stderr)
            assert node.user_list() == before, name
            accounts = node.account_file() or b""
            assert b"john caller" not in accounts.lower(), (name, "the account was saved")
            # The drop file's minutes are the caller's as they were.
            assert drop_before.split(b"\n")[18] == b"60"
            assert read_file(node.temp, "door.sys").splitlines()[18].strip() == b"60", name
        finally:
            node.remove()


def test_the_door_waits_for_wwivs_lock(binary):
    node = Node("door.sys", lambda data: wwiv_door_sys(2, "John Caller", data))
    released = []

    def hold_lock_a_moment():
        # What WWIV does around every read and write of user.lst, held long
        # enough to cover the end of the call.
        fd = os.open(node.users, os.O_RDONLY)
        fcntl.flock(fd, fcntl.LOCK_EX)

        def release():
            time.sleep(1.0)
            released.append(node.user_list())
            os.close(fd)
        threading.Thread(target=release, daemon=True).start()

    try:
        before = node.user_list()
        node.call(binary, DEPOSIT_10, while_running=hold_lock_a_moment)
        assert released == [before], "written while WWIV held its lock"
        assert extratime(node.user_list(), 2) == 120 - 600
    finally:
        node.remove()


if __name__ == "__main__":
    run_tests([test_deposit_and_withdrawal_move_only_the_callers_extratime,
               test_door32_finds_the_data_directory_in_chain_txt,
               test_dorinfo_alias_is_the_callers_record,
               test_not_the_callers_record_is_known_at_the_start,
               test_the_door_waits_for_wwivs_lock])
