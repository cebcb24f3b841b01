"""Sixteen nodes at once on one account file, as a busy multi-node board runs
the door: each node has its own configuration and DOOR.SYS in the shared door
directory, and calls follow one another on every node for a bounded time, with
random deposits, withdrawals, quits and dropped lines, and many callers
coming back on another node.

Faults this catches: an account written twice or lost when two nodes save at
once (a lock taken on the wrong range, or not at all); a RecordCount that
misses an account another node appended; a balance that drifts from the sum
of the caller's accepted transactions; a drop file that gives the caller more
or fewer minutes than he moved; a node that hangs on a lock another node
left behind. It prints the sessions per second it reached.

Each door runs under faketime from 12:00:00 of one day, so no session spans a
minute boundary and every call is on the same day: the daily allowances carry
over from call to call, and the door's refusals are read from what it shows.
"""

import os
import random
import re
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FAREWELL, LIBFAKETIME, MENU, PRESS, Door, account_records,  # noqa: E402
                     door_sys_for, drop_minutes, read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
# libfaketime preloaded directly: the faketime wrapper names a semaphore after
# its pid, and one left behind by a killed wrapper makes a later wrapper with
# the same pid refuse to start, which a run of hundreds of calls meets.
FAKETIME_ENV = {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "@" + CLOCK}
AFTER_AMOUNT = re.compile(rb"(Press Any Key To Continue)|(Please Select Option)")
PROMPTS = {"deposit": b"Deposit ----> ", "withdraw": b"Withdraw ---> "}

# An account whose balance is 0 counts as free, and a new caller may take its
# record over while its owner is on line on another node; the owner's save
# must then find a record of his own, so the random calls may leave balances
# at 0 as callers do.

NODES = 16
CALLERS = 40
RUN_SECONDS = float(os.environ.get("CLEPSYRA_LOAD_SECONDS", "30"))
SEED = int(os.environ.get("CLEPSYRA_LOAD_SEED", str(int(time.time()))))

# Limits wide enough that most transactions go through, narrow enough that
# the daily and balance limits still refuse some.
SETTINGS_LIMITS = {2: b"16  Node count", 3: b"500 Maximum balance", 4: b"300 Maximum deposit",
                   5: b"300 Maximum withdrawal"}
HOURLY = b"200 Withdrawal limit"


def settings_file(directory):
    lines = read_file(directory, "Clepsyra.shr").split(b"\r\n")
    for index, text in SETTINGS_LIMITS.items():
        lines[index] = text
    for index in range(6, 30):
        lines[index] = HOURLY
    return b"\r\n".join(lines)


def write_node_files(d):
    """The load's limits into the door directory d's settings, and one
    configuration per node naming its own drop file."""
    settings = settings_file(d)
    with open(os.path.join(d, "Clepsyra.shr"), "wb") as f:
        f.write(settings)
    config = read_file(d, "door.cfg").split(b"\r\n")
    for node in range(NODES):
        config[0] = b"NODE%d.SYS" % node
        with open(os.path.join(d, "node%d.cfg" % node), "wb") as f:
            f.write(b"\r\n".join(config))


def records(directory):
    return account_records(read_file(directory, "Clepsyra.dat"))


class Bank:
    """What the callers did: the balance each should have, and who is on line."""

    def __init__(self):
        self.lock = threading.Lock()
        self.balance = {}  # name -> minutes, for callers whose account was saved
        self.online = set()
        self.sessions = 0
        self.dropped = 0
        self.accepted = 0
        self.refused = 0
        self.failures = []
        self.log = {}  # name -> the calls, for the report of a mismatch

    def take_caller(self, rng):
        with self.lock:
            free = [n for n in range(CALLERS) if n not in self.online]
            n = rng.choice(free)
            self.online.add(n)
            return n

    def give_back(self, n):
        with self.lock:
            self.online.discard(n)


def caller_name(n):
    return b"LOAD CALLER %02d" % n


def one_session(binary, directory, node, rng, bank, template):
    n = bank.take_caller(rng)
    name = caller_name(n)
    try:
        with bank.lock:
            balance = bank.balance.get(name, 0)
        start = rng.randint(15, 90)
        drop_path = os.path.join(directory, "NODE%d.SYS" % node)
        with open(drop_path, "wb") as f:
            f.write(door_sys_for(template, name, start))
        log = []
        dropped = False
        moved = 0  # minutes the caller's time gains (withdrawals) less deposits
        changed = False
        with Door(binary, directory, ["node%d.cfg" % node, "DOORSYS"], env=FAKETIME_ENV) as door:
            door.expect(PRESS, timeout=60)
            door.send(b" ")
            door.expect(MENU, timeout=60)
            for _ in range(rng.randint(0, 4)):
                kind = rng.choice(("deposit", "withdraw"))
                if kind == "deposit":
                    amount = rng.randint(0, min(40, start + moved))
                else:
                    amount = rng.randint(0, balance + 5)
                door.send(b"2" if kind == "deposit" else b"3")
                door.expect(PROMPTS[kind], timeout=60)
                door.send(b"%d\r" % amount)
                refused = door.expect(AFTER_AMOUNT, timeout=60).endswith(b"Continue")
                log.append((kind, amount, "refused" if refused else "accepted"))
                if refused:
                    door.send(b" ")
                    door.expect(MENU, timeout=60)
                    with bank.lock:
                        bank.refused += 1
                    continue
                with bank.lock:
                    bank.accepted += 1
                changed = True
                if kind == "deposit":
                    balance += amount
                    moved -= amount
                else:
                    balance -= amount
                    moved += amount
            if rng.random() < 0.1:
                # The line drops at the menu: nothing of this call is kept.
                door.hangup()
                assert door.wait(timeout=60) == 0
                with bank.lock:
                    bank.dropped += 1
                moved = 0
                changed = False
                dropped = True
            else:
                door.send(b"1")
                door.expect(FAREWELL, timeout=60)
                assert door.wait(timeout=60) == 0
            last_output = door.caller_output
        seconds, minutes = drop_minutes(drop_path)
        want = start + moved
        if (seconds, minutes) != (want * 60, want):
            raise AssertionError("node %d, %s: drop file has %d s / %d min, expected %d min "
                                 "(start %d, moved %d)" % (node, name, seconds, minutes, want,
                                                           start, moved))
        with bank.lock:
            if changed:
                bank.balance[name] = balance
            bank.sessions += 1
            bank.log.setdefault(name, []).append((node, start, log, dropped))
        # The caller is on no other node now: his record is what this call left.
        if name in bank.balance:
            found = [r for r in records(directory) if r[:30].rstrip(b" ") == name]
            got = int.from_bytes(found[0][48:50], "little", signed=True) if found else 0
            if got != bank.balance[name]:
                raise AssertionError("%s after a call on node %d: stored %d, transactions give "
                                     "%d; calls: %r\nlast caller output: %r" %
                                     (name, node, got, bank.balance[name], bank.log[name],
                                      last_output[-3000:]))
    finally:
        bank.give_back(n)


def node_loop(binary, directory, node, deadline, bank, template):
    rng = random.Random(SEED * 100 + node)
    try:
        while time.monotonic() < deadline:
            one_session(binary, directory, node, rng, bank, template)
    except Exception as error:  # noqa: BLE001 - reported by the main thread
        import traceback
        with bank.lock:
            bank.failures.append("node %d: %s\n%s" % (node, error, traceback.format_exc()))


def test_sixteen_nodes_share_one_account_file(binary):
    print("seed %d (CLEPSYRA_LOAD_SEED repeats it)" % SEED)
    d = scratch()
    write_node_files(d)
    template = read_file(d, "DOOR.SYS").split(b"\r\n")

    bank = Bank()
    began = time.monotonic()
    deadline = began + RUN_SECONDS
    threads = [threading.Thread(target=node_loop, args=(binary, d, node, deadline, bank, template))
               for node in range(NODES)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=RUN_SECONDS + 180)
    elapsed = time.monotonic() - began
    assert not any(t.is_alive() for t in threads), "a node hangs"
    assert not bank.failures, "\n".join(bank.failures)
    print("%d sessions in %.1f s on %d nodes: %.2f sessions per second "
          "(%d transactions accepted, %d refused, %d lines dropped)" %
          (bank.sessions, elapsed, NODES, bank.sessions / elapsed, bank.accepted, bank.refused,
           bank.dropped))
    assert bank.sessions >= NODES, "too few sessions to prove anything"

    recs = records(d)
    header = recs[0]
    assert header[:30] == b"DATABASE".ljust(30), header
    count = int.from_bytes(header[48:50], "little", signed=True)
    assert count == len(recs), "RecordCount %d, %d records in the file" % (count, len(recs))
    names = [r[:30].rstrip(b" ") for r in recs[1:]]
    assert len(names) == len(set(names)), "an account exists twice: %r" % sorted(names)
    stored = {r[:30].rstrip(b" "): int.from_bytes(r[48:50], "little", signed=True)
              for r in recs[1:]}
    # A record whose balance went back to 0 is free: a new caller may have
    # taken it over, so its old owner may be missing; every other account is
    # its owner's, with the sum of his accepted transactions.
    assert set(stored) <= set(bank.balance), sorted(set(stored) - set(bank.balance))
    for name, balance in bank.balance.items():
        if balance == 0 and name not in stored:
            continue
        assert name in stored, "%s lost his account (balance %d)" % (name, balance)
        assert stored[name] == balance, "%s: stored %d, transactions give %d" % (
            name, stored[name], balance)


def test_free_record_taken_while_its_owner_is_on_line(binary):
    """OWNER's account has balance 0; while he sits at the menu on node 0, a
    new caller on node 1 deposits 10 minutes and is saved into that free
    record; then OWNER deposits 5 and quits. The newcomer's 10 minutes must
    still be in an account of his."""
    d = scratch()
    settings = settings_file(d)
    header = b"DATABASE".ljust(30) + b"01-14-2027" + b"08:00:00" + (2).to_bytes(2, "little") + bytes(6)
    owner = b"OWNER".ljust(30) + b"01-14-2027" + b"09:00:00" + bytes(8)
    with open(os.path.join(d, "Clepsyra.shr"), "wb") as f:
        f.write(settings)
    with open(os.path.join(d, "Clepsyra.dat"), "wb") as f:
        f.write(header + owner)
    config = read_file(d, "door.cfg").split(b"\r\n")
    template = read_file(d, "DOOR.SYS").split(b"\r\n")
    for node, name in ((0, b"OWNER"), (1, b"NEWCOMER")):
        config[0] = b"NODE%d.SYS" % node
        with open(os.path.join(d, "node%d.cfg" % node), "wb") as f:
            f.write(b"\r\n".join(config))
        with open(os.path.join(d, "NODE%d.SYS" % node), "wb") as f:
            f.write(door_sys_for(template, name, 60))

    def deposit(door, amount):
        door.send(b"2")
        door.expect(PROMPTS["deposit"])
        door.send(b"%d\r" % amount)
        door.expect(MENU)

    with Door(binary, d, ["node0.cfg", "DOORSYS"], env=FAKETIME_ENV) as first:
        first.expect(PRESS)
        first.send(b" ")
        first.expect(MENU)
        with Door(binary, d, ["node1.cfg", "DOORSYS"], env=FAKETIME_ENV) as second:
            second.expect(PRESS)
            second.send(b" ")
            second.expect(MENU)
            deposit(second, 10)
            second.send(b"1")
            second.expect(FAREWELL)
            assert second.wait() == 0
        deposit(first, 5)
        first.send(b"1")
        first.expect(FAREWELL)
        assert first.wait() == 0
    assert drop_minutes(os.path.join(d, "NODE1.SYS")) == (3000, 50)
    stored = {r[:30].rstrip(b" "): int.from_bytes(r[48:50], "little", signed=True)
              for r in records(d)[1:]}
    assert stored.get(b"NEWCOMER") == 10, stored
    assert stored.get(b"OWNER") == 5, stored


if __name__ == "__main__":
    run_tests([test_sixteen_nodes_share_one_account_file,
               test_free_record_taken_while_its_owner_is_on_line])
