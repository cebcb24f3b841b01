"""The end of a call as one transaction across the account file, the journal
and the board's files, whatever dies when.

A reference call (a deposit of 10, then quit) is traced with strace; every
system call of the door that changes a file (a create, a write, an fsync, a
rename, a link, an unlink, a truncate, a change of mode or owner) is a point
of failure, so the list follows the code as it is. At each point:

- the door is killed there (strace injects SIGKILL on that call);
- a power cut is modelled there from the trace: a file's data survives only
  as far as its last fsync, a name (a create, a rename, a link, an unlink)
  only once its directory was flushed.

Each state left behind must hold the account's old or new record, the
board's old file or the whole new one, and, once clepsyra-accounts has
settled it (as the next node's start-up would), the caller's minutes in the
account plus those the board holds must be what they were before the call,
with --check sound and no intent or new file left over.

Faults these catch: a save that stands while the board goes on with its old
drop file (minutes created, or lost for a withdrawal); a take-back of a save
that never landed; a header that counts a record the disk did not keep; a
settling that takes the same save back twice; on WWIV, a save that stands
though the caller's record in user.lst never got the minutes; a journal that --check cannot
explain after a crash; new files left beside the board's for ever.
"""

import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (LIBFAKETIME, MENU, PRESS, Door, Timeout, account_records,  # noqa: E402
                     accounts_tool, door_sys_for, drop_minutes, read_file, run_tests, scratch)

CLOCK = "2027-01-15 12:00:00"
FAKETIME_ENV = {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "@" + CLOCK}
MINUTES = 60
DEPOSIT = 10
AFTER_AMOUNT = re.compile(rb"(Press Any Key To Continue)|(Please Select Option)")
QUIT_SEEN = re.compile(rb"Press a key to continue|Thank You for using")

# The system calls that change a file, as strace names them; openat only
# when it may create.
CHANGING = ("openat", "pwrite64", "fsync", "fdatasync", "rename", "renameat", "renameat2",
            "link", "linkat", "unlink", "unlinkat", "ftruncate", "fchmod", "fchown")


WWIV_RECORD = 1024
WWIV_EXTRATIME = 872
WWIV_USER = 2


def wwiv_user(name, real_name):
    """A WWIV user record: a byte pattern, the names NUL-ended, extratime 0."""
    data = bytearray((0x40 + i % 61) for i in range(WWIV_RECORD))
    data[0:31] = name.ljust(31, b"\0")
    data[31:52] = real_name.ljust(21, b"\0")
    data[WWIV_EXTRATIME:WWIV_EXTRATIME + 4] = struct.pack("<f", 0)
    return bytes(data)


def wwiv_door_sys(user, real_name, minutes):
    """DOOR.SYS as WWIV writes it: line 26 the user, line 33 its data directory."""
    lines = [b"COM1", b"38400", b"8", b"1", b"38400", b"Y", b"N", b"N", b"N", real_name,
             b"Springfield, IL", b"555-0100", real_name, b"X", b"20", b"12", b"12/24/26",
             b"%d" % (minutes * 60), b"%d" % minutes, b"GR", b"25", b"N", b"1,2,3", b"0",
             b"12/31/99", b"%d" % user, b"Y", b"0", b"0", b"0", b"0", b"01/01/80", b".",
             b"/bbs/gfiles", b"Sam Keeper", b"WCALLER", b"00:01", b"Y", b"N", b"N", b"7", b"0",
             b"12/24/26", b"12:00", b"00:01", b"99", b"0", b"0", b"0", b"", b"0", b"0"]
    return b"".join(line + b"\r\n" for line in lines)


def header(count):
    return (b"DATABASE".ljust(30) + b"01-14-2027" + b"08:00:00" + count.to_bytes(2, "little") +
            bytes(6))


def account(name, balance):
    return name.ljust(30) + b"01-14-2027" + b"09:00:00" + balance.to_bytes(2, "little") + bytes(6)


def write(directory, name, data):
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


class Setup:
    """One door directory for a kind of call: the caller, his balance before
    (None: no account yet, his first deposit appends one), and the board."""

    def __init__(self, name, caller, balance, board_args):
        self.name = name
        self.caller = caller
        self.balance = balance
        self.board_args = board_args
        d = scratch()
        settings = read_file(d, "Clepsyra.shr").split(b"\r\n")
        settings[2] = b"2   Node count"
        write(d, "Clepsyra.shr", b"\r\n".join(settings))
        accounts = header(3) + account(b"ANN OTHER", 20) + account(b"BOB OTHER", 7)
        if balance is not None:
            accounts = header(4) + accounts[56:] + account(caller, balance)
        write(d, "Clepsyra.dat", accounts)
        # The journal that explains the balances there are.
        journal = b""
        for number, rec in enumerate(account_records(accounts)[1:], start=2):
            journal += (b"2027-01-14 09:00:00 node=sysop record=%d before=0 after=%d deposited=0 "
                        b"withdrawn=0 net=0 outcome=given name=\"%s\"\n" %
                        (number, int.from_bytes(rec[48:50], "little"), rec[:30].rstrip(b" ")))
        write(d, "Clepsyra.log", journal)
        template = read_file(d, "DOOR.SYS").split(b"\r\n")
        config = read_file(d, "door.cfg").split(b"\r\n")
        config[0] = b"NODE1.SYS"
        write(d, "node1.cfg", b"\r\n".join(config))
        write(d, "NODE1.SYS", door_sys_for(template, caller, MINUTES))
        self.files = {name: read_file(d, name) for name in os.listdir(d)}
        shutil.rmtree(d)

    def fresh(self):
        d = tempfile.mkdtemp(prefix="clepsyra-txn-")
        for name, data in self.files.items():
            write(d, name, data)
        return d

    def args(self):
        return ["node1.cfg", "DOORSYS"] + self.board_args

    def total(self, d):
        """The caller's minutes: his balance plus what the board holds for him."""
        return self.balance_in(d) + self.board_minutes(d)

    def balance_in(self, d):
        recs = account_records(read_file(d, "Clepsyra.dat"))
        count = int.from_bytes(recs[0][48:50], "little")
        for rec in recs[1:count]:
            if rec[:30].rstrip(b" ") == self.caller:
                return int.from_bytes(rec[48:50], "little", signed=True)
        return 0

    def board_minutes(self, d):
        lines = read_file(d, "NODE1.SYS").split(b"\r\n")
        if "BOARD=WWIV" in self.board_args:
            # WWIV reads the caller's record, whose extratime (seconds) adds
            # to the call's time; it reads no drop file back.
            users = read_file(d, "user.lst")
            at = WWIV_USER * WWIV_RECORD + WWIV_EXTRATIME
            return MINUTES + round(struct.unpack("<f", users[at:at + 4])[0] / 60)
        if "BOARD=SBBSJS" in self.board_args:
            # Synchronet moves the call's time by CLEPSYRA.NET, not the drop file.
            path = os.path.join(d, "CLEPSYRA.NET")
            net = int(read_file(d, "CLEPSYRA.NET").strip()) if os.path.exists(path) else 0
            return MINUTES + net // 60
        return int(lines[18])


def traced_env():
    """The door's environment under strace: LeakSanitizer cannot run under
    ptrace, so a sanitized door leaves the leak check to its other tests."""
    options = [o for o in os.environ.get("ASAN_OPTIONS", "").split(":") if o]
    return dict(FAKETIME_ENV, ASAN_OPTIONS=":".join(options + ["detect_leaks=0"]))


def call(binary, setup, d, strace_args):
    """One call under strace: a deposit, then quit. Gives the return code."""
    with Door(shutil.which("strace"), d, strace_args + [binary] + setup.args(),
              env=traced_env()) as door:
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"2")
        door.expect(b"Deposit ----> ")
        door.send(b"%d\r" % DEPOSIT)
        door.expect(MENU)
        door.send(b"1")
        return door.wait()


def normal(path, d):
    """A path of the trace or a directory, the same from run to run."""
    path = os.path.normpath(os.path.join(d, path))
    name = os.path.basename(path)
    name = re.sub(r"\.\d+(\.new\d*)$", r".PID\1", name)
    name = re.sub(r"\.\d+(\.making)$", r".PID\1", name)
    name = re.sub(r"^Clepsyra\.\d+(-\d+)?\.txn$", "Clepsyra.PID.txn", name)
    return os.path.join(os.path.dirname(path), name)


def snapshot(d):
    """Every file of the directory by its normal name; an intent file's
    paths name the directory and the process as @DIR@ and PID."""
    files = {}
    for name in os.listdir(d):
        if not os.path.isfile(os.path.join(d, name)):
            continue
        data = read_file(d, name)
        if name.endswith(".txn") or name.endswith(".making"):
            data = re.sub(rb"\.\d+(\.new\d*)", rb".PID\1",
                          data.replace(os.path.realpath(d).encode(), b"@DIR@"))
        files[os.path.basename(normal(name, d))] = data
    return files


def write_state(d, state):
    """Writes a snapshot's files into d, PID as 4242."""
    for name, data in state.items():
        if name.endswith(".txn") or name.endswith(".making"):
            data = data.replace(b"@DIR@", os.path.realpath(d).encode()).replace(b".PID", b".4242")
        write(d, name.replace("PID", "4242"), data)




def parse_trace(path, d):
    """The door's main thread's calls of CHANGING, in order, as
    (name, occurrence, changes, arguments): the occurrence counts every call
    of that name, as strace's injection counts them."""
    text = open(path, encoding="latin-1").read()
    lines = text.splitlines()
    main = None
    pending = {}
    calls = []
    counts = {}
    for line in lines:
        m = re.match(r"^(\d+) +(.*)$", line)
        if not m:
            continue
        pid, rest = m.group(1), m.group(2)
        if main is None:
            main = pid
        if pid != main:
            continue
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[:-len("<unfinished ...>")]
            continue
        r = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", rest)
        if r:
            rest = pending.pop(pid, "") + r.group(2)
        c = re.match(r"^(\w+)\((.*)\) += (-?\d+)", rest)
        if not c or c.group(1) not in CHANGING:
            continue
        name, args, result = c.group(1), c.group(2), int(c.group(3))
        counts[name] = counts.get(name, 0) + 1
        changes = name != "openat" or "O_CREAT" in args
        calls.append((name, counts[name], changes, args, result))
    return calls


def base(path, d0):
    """A file's normal name in the door directory."""
    return os.path.basename(normal(path, d0))


def fd_path(arg):
    m = re.match(r"^-?\d+<(.*)>$", arg.strip())
    return m.group(1) if m else None


def quoted(args):
    return re.findall(r'"((?:[^"\\]|\\.)*)"', args)


def close_points(calls):
    """The indices of the calls that change a file, from the close's first
    (the board's first new file) on."""
    first = next(i for i, c in enumerate(calls) if ".new" in c[3] or ".making" in c[3])
    return [i for i, c in enumerate(calls) if i >= first and c[2]]


def power_cut_states(setup, d0, calls, kills, final):
    """The directory as a power cut leaves it at each point of failure.
    kills[k] is the directory after the door was killed at the k-th point
    (the calls before it done); final the reference call's end."""
    points = close_points(calls)
    after = {}  # index of a point -> the files just after it
    for k, i in enumerate(points):
        after[i] = kills[k + 1] if k + 1 < len(points) else final
    initial = dict(setup.files)
    # Files as objects: a name points at one, a rename moves it, a
    # descriptor stays on it.
    live = {path: ("initial", path) for path in initial}
    durable_names = dict(live)  # the names as the directory was last flushed
    durable_data = {obj: initial[obj[1]] for obj in live.values()}
    fds = {}
    states = []
    for i, (name, _, _, args, result) in enumerate(calls):
        if i in after:
            # A cut at this call keeps what the earlier ones made durable.
            states.append({path: durable_data.get(obj, b"") for path, obj in durable_names.items()})
        if result < 0:
            continue
        paths = quoted(args)
        if name == "openat":
            if not paths[0].startswith("/") and not args.startswith("AT_FDCWD"):
                continue
            path = base(paths[0], d0)
            if path not in live and "O_CREAT" in args:
                live[path] = ("made", path, i)
            if path in live:
                fds[result] = live[path]
        elif name in ("rename", "renameat", "renameat2"):
            a, b = base(paths[0], d0), base(paths[1], d0)
            live[b] = live.pop(a)
        elif name in ("link", "linkat"):
            a, b = base(paths[0], d0), base(paths[1], d0)
            live[b] = live[a]
        elif name in ("unlink", "unlinkat"):
            live.pop(base(paths[0], d0), None)
        elif name in ("fsync", "fdatasync"):
            fd = int(args.split("<")[0])
            target = fd_path(args.split(",")[0])
            if target is not None and os.path.realpath(target) == os.path.realpath(d0):
                durable_names = dict(live)
                continue
            obj = fds.get(fd)
            if obj is None:
                continue
            names = [p for p, o in live.items() if o == obj]
            snap = after.get(i, final)
            for p in names:
                if p in snap:
                    durable_data[obj] = snap[p]
                    break
            else:
                # Its last name gone already (an intent file being made under
                # another): the data as the next state holds it by that name.
                durable_data[obj] = snap.get(obj[1], durable_data.get(obj, b""))
    return states


def settle_and_check(binary, setup, d, what, initial_total):
    run = subprocess.run([accounts_tool(binary), "--check", d], capture_output=True, timeout=60,
                         env=dict(os.environ, **FAKETIME_ENV))
    out = run.stdout.decode("latin-1")
    assert run.returncode == 0, "%s: --check after settling: %s%s" % (what, out, run.stderr)
    left = [n for n in os.listdir(d) if n.endswith(".txn") or ".new" in n or ".making" in n]
    assert not left, "%s: left behind after settling: %r\n%s%r" % (
        what, left, out, [read_file(d, n) for n in left if n.endswith(".txn")])
    total = setup.total(d)
    assert total == initial_total, "%s: %d minutes after settling, %d before (%s)" % (
        what, total, initial_total, out)
    return out


def check_state(setup, d, what, old, new):
    """The account old or new, the board's file old or whole new."""
    recs = account_records(read_file(d, "Clepsyra.dat"))
    assert setup.balance_in(d) in (old["balance"], new["balance"]), (what, recs)
    for name in ("NODE1.SYS", "CLEPSYRA.NET"):
        path = os.path.join(d, name)
        data = read_file(d, name) if os.path.exists(path) else None
        assert data in (old.get(name), new.get(name)), "%s: %s neither old nor new: %r" % (
            what, name, data)


def run_setup(binary, setup):
    strace = shutil.which("strace")
    d0 = setup.fresh()
    initial_total = setup.total(d0)
    trace = os.path.join(d0, "..", os.path.basename(d0) + ".trace")
    rc = call(binary, setup, d0, ["-f", "-qq", "-y", "-o", trace,
                                  "-e", "trace=" + ",".join(CHANGING)])
    assert rc == 0, rc
    calls = parse_trace(trace, d0)
    os.remove(trace)
    final = snapshot(d0)
    old = {"balance": setup.balance or 0,
           "NODE1.SYS": setup.files["NODE1.SYS"], "CLEPSYRA.NET": None}
    new = {"balance": setup.balance_in(d0), "NODE1.SYS": final.get("NODE1.SYS"),
           "CLEPSYRA.NET": final.get("CLEPSYRA.NET")}
    assert new["balance"] == (setup.balance or 0) + DEPOSIT, new
    settle_and_check(binary, setup, d0, setup.name + " reference", initial_total)
    points = [calls[i] for i in close_points(calls)]
    assert len(points) > 10, calls
    kills = []
    outcomes = {"old": 0, "new": 0, "cut old": 0, "cut new": 0}
    for n, (name, occurrence, _, args, _) in enumerate(points):
        what = "%s: killed at %s #%d (%s)" % (setup.name, name, occurrence, args[:80])
        d = setup.fresh()
        rc = call(binary, setup, d, ["-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name,
                                     "-e", "inject=%s:signal=SIGKILL:when=%d" % (name, occurrence)])
        assert rc in (-signal.SIGKILL, 128 + signal.SIGKILL), "%s: not killed (%r)" % (what, rc)
        kills.append(snapshot(d))
        check_state(setup, d, what, old, new)
        settle_and_check(binary, setup, d, what, initial_total)
        outcomes["new" if setup.balance_in(d) == new["balance"] else "old"] += 1
        shutil.rmtree(d)
    cuts = power_cut_states(setup, d0, calls, kills, final)
    for n, state in enumerate(cuts):
        name, occurrence, _, args, _ = points[n]
        what = "%s: power cut at %s #%d (%s)" % (setup.name, name, occurrence, args[:80])
        d = tempfile.mkdtemp(prefix="clepsyra-cut-")
        write_state(d, state)
        check_state(setup, d, what, old, new)
        settle_and_check(binary, setup, d, what, initial_total)
        outcomes["cut new" if setup.balance_in(d) == new["balance"] else "cut old"] += 1
        shutil.rmtree(d)
    shutil.rmtree(d0)
    print("%s: %d points of failure; killed there, %d saves stood and %d were taken back or "
          "never landed; cut there, %d and %d" %
          (setup.name, len(points), outcomes["new"], outcomes["old"], outcomes["cut new"],
           outcomes["cut old"]))


def test_killed_or_cut_at_each_file_change_of_the_close(binary):
    if shutil.which("strace") is None:
        print("SKIP the close's points of failure: strace is missing (scripts/deps installs it)")
        return
    for setup in (Setup("deposit into an account", b"ANN CALLER", 30, []),
                  Setup("first deposit, a record appended", b"NEW CALLER", None, []),
                  Setup("Synchronet launcher (CLEPSYRA.NET)", b"SAM CALLER", 30,
                        ["BOARD=SBBSJS"]),
                  wwiv_setup()):
        run_setup(binary, setup)


def wwiv_setup():
    """WWIV 5: the minutes go back in the caller's record of user.lst, beside
    the drop file here (its data directory "." is the door directory)."""
    setup = Setup("WWIV 5 (user.lst)", b"WIL CALLER", 30, ["BOARD=WWIV"])
    setup.files["NODE1.SYS"] = wwiv_door_sys(WWIV_USER, b"WIL CALLER", MINUTES)
    setup.files["user.lst"] = (bytes(WWIV_RECORD) + wwiv_user(b"SYSOP", b"Sam Keeper") +
                               wwiv_user(b"WCALLER", b"WIL CALLER"))
    return setup


# --- a load with kills and the sysop's changes -------------------------------

LOAD_NODES = 8
LOAD_CALLS = 200
LOAD_CALLERS = 12
LOAD_SEED = int(os.environ.get("CLEPSYRA_LOAD_SEED", str(int(time.time()))))


def load_directory():
    d = scratch()
    settings = read_file(d, "Clepsyra.shr").split(b"\r\n")
    settings[2] = b"%d   Node count" % LOAD_NODES
    settings[3] = b"500 Maximum balance"
    settings[4] = b"300 Maximum deposit"
    settings[5] = b"300 Maximum withdrawal"
    for index in range(6, 30):
        settings[index] = b"200 Withdrawal limit"
    write(d, "Clepsyra.shr", b"\r\n".join(settings))
    config = read_file(d, "door.cfg").split(b"\r\n")
    for node in range(1, LOAD_NODES + 1):
        config[0] = b"NODE%d.SYS" % node
        write(d, "node%d.cfg" % node, b"\r\n".join(config))
    return d


class Load:
    def __init__(self):
        self.lock = threading.Lock()
        self.online = set()
        self.calls = 0
        self.killed = 0
        self.board = 0  # minutes the board's files gave the callers, less what they took
        self.failures = []
        self.notices = []  # what callers were told at the save, with a key to press

    def take(self, rng):
        with self.lock:
            if self.calls >= LOAD_CALLS:
                return None
            self.calls += 1
            n = rng.choice([n for n in range(LOAD_CALLERS) if n not in self.online])
            self.online.add(n)
            return n


def load_call(binary, d, node, rng, load, template):
    n = load.take(rng)
    if n is None:
        return False
    try:
        drop = "NODE%d.SYS" % node
        lines = list(template)
        lines[3] = b"%d" % node  # the node number, as the journal names it
        write(d, drop, door_sys_for(lines, b"LOAD CALLER %02d" % n, MINUTES))
        kill_at = rng.choice(("menu", "close", "close", None, None, None))
        with Door(binary, d, ["node%d.cfg" % node, "DOORSYS"], env=FAKETIME_ENV) as door:
            seen = door.expect(re.compile(re.escape(PRESS) + b"|another node"), timeout=60)
            if PRESS in seen:
                door.send(b" ")
                door.expect(MENU, timeout=60)
                for _ in range(rng.randint(1, 3)):
                    deposit = rng.random() < 0.6
                    door.send(b"2" if deposit else b"3")
                    door.expect(b"Deposit ----> " if deposit else b"Withdraw ---> ", timeout=60)
                    door.send(b"%d\r" % rng.randint(1, 25))
                    if door.expect(AFTER_AMOUNT, timeout=60).endswith(b"Continue"):
                        door.send(b" ")
                        door.expect(MENU, timeout=60)
                if kill_at == "menu":
                    os.kill(door.proc.pid, signal.SIGKILL)
                else:
                    door.send(b"1")
                    if kill_at is None:
                        # At the save the caller may be told something and
                        # asked for a key: that the sysop's --take during the
                        # call cut a withdrawal short, say. The test answers
                        # each notice and counts it.
                        while True:
                            try:
                                seen = door.expect(QUIT_SEEN, timeout=60)
                            except Timeout:
                                if door.proc.poll() is None:
                                    raise
                                break  # ended another way: its exit is checked below
                            if not seen.endswith(b"continue"):
                                break
                            with load.lock:
                                load.notices.append(seen[-300:])
                            door.send(b" ")
                    elif kill_at == "close":
                        time.sleep(rng.random() * 0.03)
                        try:
                            os.kill(door.proc.pid, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
            rc = door.wait(timeout=60)
        with load.lock:
            load.killed += rc == -signal.SIGKILL
            load.board += drop_minutes(os.path.join(d, drop))[1] - MINUTES
        return True
    finally:
        with load.lock:
            load.online.discard(n)


def sysop_loop(binary, d, stop, rng, load):
    while not stop.is_set():
        time.sleep(rng.random() * 0.05)
        change = rng.choice(("--give=%d" % rng.randint(1, 9), "--take=%d" % rng.randint(1, 9)))
        subprocess.run([accounts_tool(binary), change, "--force",
                        "--account=LOAD CALLER %02d" % rng.randrange(LOAD_CALLERS), d],
                       capture_output=True, timeout=60, env=dict(os.environ, **FAKETIME_ENV))


def test_two_hundred_calls_on_eight_nodes_with_kills_and_the_sysop(binary):
    """200 calls over 8 nodes at once, a third of them killed at the menu or
    while they close, the sysop giving and taking minutes meanwhile. Once
    settled, every minute in the accounts is one the board's files gave up
    or the sysop gave: none is created or lost."""
    d = load_directory()
    template = read_file(d, "DOOR.SYS").split(b"\r\n")
    load = Load()
    stop = threading.Event()
    sysop = threading.Thread(target=sysop_loop,
                             args=(binary, d, stop, random.Random(LOAD_SEED), load))

    def node_loop(node):
        rng = random.Random(LOAD_SEED * 100 + node)
        try:
            while load_call(binary, d, node, rng, load, template):
                pass
        except Exception as error:  # noqa: BLE001 - reported by the main thread
            import traceback
            with load.lock:
                load.failures.append("node %d: %s\n%s" % (node, error, traceback.format_exc()))

    started = time.monotonic()
    nodes = [threading.Thread(target=node_loop, args=(node,)) for node in range(1, LOAD_NODES + 1)]
    sysop.start()
    for t in nodes:
        t.start()
    for t in nodes:
        t.join()
    stop.set()
    sysop.join()
    assert not load.failures, "\n".join(load.failures)
    run = subprocess.run([accounts_tool(binary), "--check", d], capture_output=True, timeout=60,
                         env=dict(os.environ, **FAKETIME_ENV))
    out = run.stdout.decode("latin-1")
    assert run.returncode == 0, out + run.stderr.decode("latin-1")
    balances = sum(int.from_bytes(r[48:50], "little", signed=True)
                   for r in account_records(read_file(d, "Clepsyra.dat"))[1:])
    sysop_net = sum(int(after) - int(before) for before, after in re.findall(
        rb"node=sysop record=\d+ before=(-?\d+) after=(-?\d+)", read_file(d, "Clepsyra.log")))
    unexplained = balances + load.board - sysop_net
    settled = len(re.findall(rb"outcome=(?:kept|taken-back)-after-crash",
                             read_file(d, "Clepsyra.log")))
    print("seed %d: %d calls on %d nodes in %.1f s, %d killed, %d settled after a crash; "
          "%d minutes in the accounts, %d given by the board's files, %d by the sysop: "
          "%d unexplained" % (LOAD_SEED, load.calls, LOAD_NODES, time.monotonic() - started,
                              load.killed, settled, balances, -load.board, sysop_net,
                              unexplained))
    for notice in load.notices:
        print("told at the save: %r" % notice)
    assert unexplained == 0, out
    left = [n for n in os.listdir(d) if n.endswith(".txn") or ".new" in n or ".making" in n]
    assert not left, left
    shutil.rmtree(d)


if __name__ == "__main__":
    run_tests([test_killed_or_cut_at_each_file_change_of_the_close,
               test_two_hundred_calls_on_eight_nodes_with_kills_and_the_sysop])
