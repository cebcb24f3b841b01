"""The door under faults a board meets: a node killed outright, the caller's
line dropped at any prompt, a disk that fills up under the account file or
under the board's drop file.

Faults these catch: a lock left held by a killed node that stops the other
nodes; a torn account record or one written halfway by a killed node; minutes
moved by a caller whose line dropped (his account changed or his time not
given back as it was); a full disk that loses the caller's time, reports
success, or leaves a record half-written; a board's drop file emptied or cut
short by a full disk.
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FAREWELL, LIBFAKETIME, MENU, PRESS, Door, account_records,  # noqa: E402
                     accounts_tool, door_sys_for, drop_minutes, read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
# libfaketime preloaded directly (see test_load_nodes.py: the wrapper's
# semaphore can be left behind by a killed wrapper).
FAKETIME_ENV = {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "@" + CLOCK}
ANY_KEY = b"Press Any Key To Continue"
AFTER_AMOUNT = re.compile(rb"(Press Any Key To Continue)|(Please Select Option)")
FAILURE_61 = b"Program Error # 61 Program aborting..."
# A full disk met by the call's intent file, before anything is written.
NOT_HANDED_BACK = b"The BBS's files can not be written just now"
FULL_DISK_END = re.compile(re.escape(FAILURE_61) + b"|" + re.escape(NOT_HANDED_BACK))


def header(count):
    return (b"DATABASE".ljust(30) + b"01-14-2027" + b"08:00:00" + count.to_bytes(2, "little") +
            bytes(6))


def account(name, balance, date=b"01-14-2027"):
    return name.ljust(30) + date + b"09:00:00" + balance.to_bytes(2, "little") + bytes(6)


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


# --- the line dropped at every prompt ----------------------------------------

def reach_opening(door):
    door.expect(PRESS)


def reach_menu(door):
    door.expect(PRESS)
    door.send(b" ")
    door.expect(MENU)


def deposit_then(door, prompt_key=None, prompt=None):
    """A deposit of 10 goes through first, so that a dropped line has minutes
    of this call to lose."""
    reach_menu(door)
    door.send(b"2")
    door.expect(b"Deposit ----> ")
    door.send(b"10\r")
    door.expect(MENU)
    if prompt_key is not None:
        door.send(prompt_key)
        door.expect(prompt)


def reach_deposit_prompt(door):
    deposit_then(door, b"2", b"Deposit ----> ")


def reach_withdrawal_prompt(door):
    deposit_then(door, b"3", b"Withdraw ---> ")


def reach_half_typed_amount(door):
    deposit_then(door, b"2", b"Deposit ----> ")
    door.send(b"1")
    door.expect(b"1")


def reach_sorry(door):
    deposit_then(door, b"3", b"Withdraw ---> ")
    door.send(b"999\r")
    door.expect(ANY_KEY)


def reach_limits(door):
    deposit_then(door, b"4", ANY_KEY)


def reach_menu_after_deposit(door):
    deposit_then(door)


PROMPTS = [
    ("the opening screen's key", reach_opening),
    ("the menu", reach_menu),
    ("the menu after a deposit", reach_menu_after_deposit),
    ("the deposit amount", reach_deposit_prompt),
    ("the withdrawal amount", reach_withdrawal_prompt),
    ("an amount half typed", reach_half_typed_amount),
    ("a refusal's key", reach_sorry),
    ("the limits screen's key", reach_limits),
]


def test_line_dropped_at_every_prompt(binary):
    for what, reach in PROMPTS:
        d = scratch()
        accounts = header(2) + account(b"JOHN CALLER", 20)
        write(d, "Clepsyra.dat", accounts)
        before = read_file(d, "DOOR.SYS")
        start = drop_minutes(os.path.join(d, "DOOR.SYS"))
        with Door(binary, d, ["door.cfg", "DOORSYS"], env=FAKETIME_ENV) as door:
            reach(door)
            door.hangup()
            code = door.wait()
        assert code == 0, (what, code)
        assert read_file(d, "Clepsyra.dat") == accounts, "%s: the account changed" % what
        assert drop_minutes(os.path.join(d, "DOOR.SYS")) == start, (
            "%s: the caller's time changed: %r" % (what, drop_minutes(os.path.join(d, "DOOR.SYS"))))
        # Rewritten by the door, but only its written-back lines may differ.
        assert len(read_file(d, "DOOR.SYS").split(b"\r\n")) == len(before.split(b"\r\n")), what
        shutil.rmtree(d)


# --- nodes killed at random points -------------------------------------------

NODES = 4
KILL_SECONDS = float(os.environ.get("CLEPSYRA_FAULT_SECONDS", "25"))


def test_nodes_killed_at_random_points(binary):
    """Four nodes call on; now and then one is killed with SIGKILL at a random
    moment of its call. The others go on, and each killed caller's account is
    either as it was before the call or as the call left it, never torn."""
    seed = int(os.environ.get("CLEPSYRA_FAULT_SEED", str(int(time.time()))))
    print("seed %d (CLEPSYRA_FAULT_SEED repeats it)" % seed)
    d = scratch()
    settings = read_file(d, "Clepsyra.shr").split(b"\r\n")
    settings[2] = b"4   Node count"
    settings[3] = b"500 Maximum balance"
    settings[4] = b"300 Maximum deposit"
    write(d, "Clepsyra.shr", b"\r\n".join(settings))
    config = read_file(d, "door.cfg").split(b"\r\n")
    for node in range(NODES):
        config[0] = b"NODE%d.SYS" % node
        write(d, "node%d.cfg" % node, b"\r\n".join(config))
    template = read_file(d, "DOOR.SYS").split(b"\r\n")
    lock = threading.Lock()
    balance = {}
    stats = {"sessions": 0, "killed": 0, "written": 0}
    failures = []

    def stored(name):
        found = [r for r in account_records(read_file(d, "Clepsyra.dat"))
                 if r[:30].rstrip(b" ") == name]
        assert len(found) <= 1, "%s has %d accounts" % (name, len(found))
        return int.from_bytes(found[0][48:50], "little", signed=True) if found else None

    def node_loop(node):
        rng = random.Random(seed * 10 + node)
        deadline = time.monotonic() + KILL_SECONDS
        try:
            while time.monotonic() < deadline:
                # Each node has callers of its own: no caller is on two nodes.
                name = b"NODE%d CALLER %d" % (node, rng.randint(0, 4))
                write(d, "NODE%d.SYS" % node, door_sys_for(template, name, 60))
                with lock:
                    old = balance.get(name)
                new = old or 0
                changed = False
                # A kill at a random moment of the call, or just after the
                # caller quits, when the save is under way.
                chance = rng.random()
                kill_after = rng.uniform(0.05, 1.5) if chance < 0.3 else None
                kill_at_quit = rng.uniform(0, 0.03) if 0.3 <= chance < 0.5 else None
                door = Door(binary, d, ["node%d.cfg" % node, "DOORSYS"], env=FAKETIME_ENV)
                killer = None
                if kill_after is not None:
                    killer = threading.Timer(kill_after, door.kill, (signal.SIGKILL,))
                    killer.start()
                killed = False
                try:
                    door.expect(PRESS, timeout=30)
                    door.send(b" ")
                    door.expect(MENU, timeout=30)
                    for _ in range(rng.randint(1, 3)):
                        amount = rng.randint(1, 20)
                        door.send(b"2")
                        door.expect(b"Deposit ----> ", timeout=30)
                        door.send(b"%d\r" % amount)
                        if door.expect(AFTER_AMOUNT, timeout=30).endswith(b"Continue"):
                            door.send(b" ")
                            door.expect(MENU, timeout=30)
                        else:
                            new += amount
                            changed = True
                    door.send(b"1")
                    if kill_at_quit is not None:
                        time.sleep(kill_at_quit)
                        door.kill(signal.SIGKILL)
                    door.expect(FAREWELL, timeout=30)
                    door.wait(timeout=30)
                except AssertionError:
                    if (kill_after is None and kill_at_quit is None) or door.proc.poll() is None:
                        raise
                    killed = True
                finally:
                    if killer is not None:
                        killer.cancel()
                    door.close()
                if door.proc.returncode == -signal.SIGKILL:
                    killed = True
                if killed:
                    # A call killed after its save but before the board's file
                    # was put in place has its save taken back by whoever opens
                    # the account file next; the sysop's tool settles it now,
                    # so the record read is the one the next call starts from.
                    subprocess.run([accounts_tool(binary), d], capture_output=True, timeout=60,
                                   env=dict(os.environ, **FAKETIME_ENV))
                now = stored(name)
                with lock:
                    stats["sessions"] += 1
                    if killed:
                        stats["killed"] += 1
                        # Unchanged, or fully written: the save runs only at the end.
                        if now != old:
                            stats["written"] += 1
                        assert now == old or (changed and now == new), (
                            "%s killed: stored %r, before %r, the call reached %d" %
                            (name, now, old, new))
                        if now is not None:
                            balance[name] = now
                    else:
                        want = new if changed else old
                        assert now == want, "%s: stored %r, expected %r" % (name, now, want)
                        if now is not None:
                            balance[name] = now
        except Exception as error:  # noqa: BLE001 - reported by the main thread
            import traceback
            failures.append("node %d: %s\n%s" % (node, error, traceback.format_exc()))

    threads = [threading.Thread(target=node_loop, args=(n,)) for n in range(NODES)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=KILL_SECONDS + 120)
    assert not any(t.is_alive() for t in threads), "a node hangs (a lock left held?)"
    assert not failures, "\n".join(failures)
    print("%(sessions)d calls, %(killed)d nodes killed (%(written)d of them after their save)"
          % stats)
    assert stats["killed"] > 0, "no node was killed"
    recs = account_records(read_file(d, "Clepsyra.dat"))
    assert int.from_bytes(recs[0][48:50], "little") == len(recs), "RecordCount is off"
    names = [r[:30].rstrip(b" ") for r in recs[1:]]
    assert len(names) == len(set(names)), names
    for r in recs[1:]:
        assert re.fullmatch(rb"NODE\d CALLER \d", r[:30].rstrip(b" ")), r
        assert r[30:40] == b"01-15-2027" and re.fullmatch(rb"12:0\d:\d\d", r[40:48]), r


# --- a full disk -------------------------------------------------------------

def small_disk(size="64k"):
    """A tmpfs of `size` mounted on a fresh directory, or None (with the
    reason printed) when this machine does not allow it."""
    path = tempfile.mkdtemp(prefix="clepsyra-full-")
    if os.geteuid() != 0:
        print("SKIP full disk: mounting a tmpfs needs root")
        os.rmdir(path)
        return None
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "tmpfs", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        print("SKIP full disk: mount -t tmpfs refused: %s" % result.stderr.strip())
        os.rmdir(path)
        return None
    return path


def release_disk(path):
    subprocess.run(["umount", path], capture_output=True)
    os.rmdir(path)


def fill(directory, leave=0):
    """Fills the file system until at most `leave` bytes are free."""
    with open(os.path.join(directory, "filler"), "wb") as f:
        block = b"\0" * 4096
        while True:
            st = os.statvfs(directory)
            free = st.f_bavail * st.f_frsize
            if free <= leave:
                break
            try:
                f.write(block[:max(1, min(4096, free - leave))])
                f.flush()
            except OSError:
                break


def full_disk_call(binary, disk, accounts, what):
    """A call on a door directory on the full disk; the drop file is on a
    normal disk. Returns the caller's output, the drop file's minutes before
    and after, and the account file's bytes after."""
    d = scratch()
    door_dir = os.path.join(disk, "door")
    shutil.copytree(d, door_dir)
    drop_dir = tempfile.mkdtemp(prefix="clepsyra-drop-")
    shutil.move(os.path.join(door_dir, "DOOR.SYS"), os.path.join(drop_dir, "DOOR.SYS"))
    config = read_file(door_dir, "door.cfg").split(b"\r\n")
    config[0] = os.path.join(drop_dir, "DOOR.SYS").encode()
    write(door_dir, "door.cfg", b"\r\n".join(config))
    if accounts is not None:
        write(door_dir, "Clepsyra.dat", accounts)
    fill(disk)
    start = drop_minutes(os.path.join(drop_dir, "DOOR.SYS"))
    with Door(binary, door_dir, ["door.cfg", "DOORSYS"], env=FAKETIME_ENV) as door:
        if accounts is not None:
            door.expect(PRESS)
            door.send(b" ")
            door.expect(MENU)
            door.send(b"2")
            door.expect(b"Deposit ----> ")
            door.send(b"10\r")
            door.expect(MENU)
            door.send(b"1")
        door.expect(FULL_DISK_END)
        if NOT_HANDED_BACK in door.caller_output:
            door.send(b" ")
        assert door.wait() == 0, what
        out = door.caller_output
    after = drop_minutes(os.path.join(drop_dir, "DOOR.SYS"))
    path = os.path.join(door_dir, "Clepsyra.dat")
    data = open(path, "rb").read() if os.path.exists(path) else None
    # With room on the disk again, the next call goes through.
    os.remove(os.path.join(disk, "filler"))
    with Door(binary, door_dir, ["door.cfg", "DOORSYS"], env=FAKETIME_ENV) as door:
        door.expect(re.compile(rb"(to continue:)|(damaged)"))
        next_call = b"damaged" not in door.caller_output
        door.hangup()
        door.wait()
    shutil.rmtree(d)
    shutil.rmtree(drop_dir)
    return out, start, after, data, next_call


def test_full_disk_when_the_account_file_is_created(binary):
    disk = small_disk()
    if disk is None:
        return
    try:
        _, start, after, data, next_call = full_disk_call(binary, disk, None, "creation")
        assert after == start, "the caller's time changed: %r -> %r" % (start, after)
        # Nothing half-written: no file, or a whole header; the next call works.
        assert data is None or (len(data) == 56 and data.startswith(b"DATABASE")), data
        assert next_call, "the next call found the account file damaged"
    finally:
        release_disk(disk)


def test_full_disk_when_an_account_is_appended(binary):
    """73 records end 8 bytes short of a 4 KiB page: the 74th needs a page the
    full disk does not have."""
    disk = small_disk()
    if disk is None:
        return
    try:
        accounts = header(73) + b"".join(account(b"CALLER %d" % n, 5) for n in range(2, 74))
        _, start, after, data, _ = full_disk_call(binary, disk, accounts, "append")
        assert after == start, "the caller's time changed: %r -> %r" % (start, after)
        assert data == accounts, ("the account file was changed: %d bytes, was %d" %
                                  (len(data), len(accounts)))
    finally:
        release_disk(disk)


# --- the board's drop file at a full disk or a file-size limit ---------------

def test_drop_file_whole_at_a_full_disk_or_a_size_limit(binary):
    """The caller quits and the door rewrites the board's DOOR.SYS on a disk
    with no room left, or under a file-size limit smaller than the file: the
    board keeps its old file byte for byte (not an empty one, not one cut
    mid-line), nothing else is left beside it, and the sysop is told the
    truth: it was not rewritten."""
    cases = [("full disk", None), ("file-size limit", 100)]
    for what, size_limit in cases:
        disk = small_disk() if size_limit is None else None
        if size_limit is None and disk is None:
            continue
        d = scratch()
        drop_dir = os.path.join(disk, "drop") if disk else tempfile.mkdtemp(prefix="clepsyra-drop-")
        os.makedirs(drop_dir, exist_ok=True)
        drop = os.path.join(drop_dir, "DOOR.SYS")
        shutil.move(os.path.join(d, "DOOR.SYS"), drop)
        config = read_file(d, "door.cfg").split(b"\r\n")
        config[0] = drop.encode()
        write(d, "door.cfg", b"\r\n".join(config))
        old = read_file(drop_dir, "DOOR.SYS")
        assert len(old) > 100, "the size limit must fall inside the new file"
        command, args = binary, ["door.cfg", "DOORSYS"]
        if size_limit is not None:
            command, args = shutil.which("prlimit"), ["--fsize=%d" % size_limit, binary] + args
        try:
            if disk:
                fill(disk)
            with Door(command, d, args, env=FAKETIME_ENV) as door:
                reach_menu(door)
                door.send(b"1")
                door.expect(FAREWELL)
                assert door.wait() == 0, what
                told = door.stderr
            assert read_file(drop_dir, "DOOR.SYS") == old, "%s: the board's file changed" % what
            assert os.listdir(drop_dir) == ["DOOR.SYS"], os.listdir(drop_dir)
            assert (b"Drop file ( %s ) could not be written (error 61)! It was not rewritten." %
                    drop.encode()) in told, (what, told)
        finally:
            shutil.rmtree(d)
            if disk:
                release_disk(disk)
            else:
                shutil.rmtree(drop_dir)


if __name__ == "__main__":
    run_tests([
        test_line_dropped_at_every_prompt,
        test_nodes_killed_at_random_points,
        test_full_disk_when_the_account_file_is_created,
        test_full_disk_when_an_account_is_appended,
        test_drop_file_whole_at_a_full_disk_or_a_size_limit,
    ])
