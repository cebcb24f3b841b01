"""The door on a real Synchronet, set up as the README's section "Synchronet"
says: the caller's minutes must move in Synchronet's own time left.

The Synchronet installation is named by the environment variable
SBBS_INSTANCE (see ../shared/synchronet/README.md for what it must hold);
without it the test is skipped, saying so. The scripts that drive it are
taken from SBBS_SCRIPTS, else ../shared/synchronet beside the repository.
The instance is copied into a scratch directory, started on a free loopback
port and stopped again; nothing is left behind.

For DOOR32.SYS on the caller's socket and DOOR.SYS on standard I/O, through
the launcher boards/synchronet/clepsyra.js (BOARD=SBBSJS) and through
Synchronet's plain read-back (BOARD=SBBS), John Caller deposits 10 minutes
and quits, and Synchronet's time left (Ctrl-T) must have fallen by 10
minutes (give or take the seconds the call took); a second call withdraws
5, and it must have risen by 5. The door's account and Synchronet's time
credit (user.min) must agree with that. After each of these calls another
call the same day (the level's day as long as its call, so that the day
binds) must start with those minutes fewer or more than the door's call
started with, less only the whole minutes that call lasted: a deposit is
charged to the day, a withdrawal gives the day no more than the bank paid
out. Where the plain read-back cannot take a deposit back, the caller is
refused and told so.

Faults caught: minutes that move in the door's account but not on the board
(or the other way), a deposit that Synchronet never takes (a minute gained),
a deposit taken from the call but not from the day, a withdrawal lost or
given twice (to the call and again to the day), the user's other fields changed by the
DOOR.SYS read-back, a launcher that gives a result twice; and under faults (the
launcher missing, the drop file immutable, MODUSER.DAT impossible to write)
any minute moved at all.
"""

import importlib.machinery
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import types
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import EXAMPLES, REPO, account_records, run_each  # noqa: E402

SKIP = 77  # ctest's SKIP_RETURN_CODE for this test
LAUNCHER = os.path.join(REPO, "boards", "synchronet", "clepsyra.js")
USER = "John Caller"

MENU = r"Please Select Option"
AMOUNT = r"(Deposit|Withdraw) *-+>"
SORRY = r"Sorry You Can't Do That"
FAREWELL = r"Please Wait as Synchronet Reloads"
NOT_WRITTEN = r"can not be written just now"
# The level's minutes a day, as many as a call has: then the next call of the
# same day shows what a deposit or withdrawal did to the day.
TIME_PER_DAY = "60"


def skip(why):
    print("skipped: %s" % why)
    sys.exit(SKIP)


def load(path, name):
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = types.ModuleType(name)
    module.__file__ = path
    loader.exec_module(module)
    return module


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Board:
    """The scratch Synchronet and the door directory beside it."""

    def __init__(self, binary, instance, scripts):
        self.scripts = scripts
        self.call = load(os.path.join(scripts, "call.py"), "sbbs_call")
        self.userinfo = load(os.path.join(scripts, "userinfo"), "sbbs_userinfo")
        # Synchronet's program list prompt as a caller without ANSI sees it.
        self.call.PROGRAM_LIST_RE = re.compile(r"Which or (?:Q|\(Q\))uit: ")
        self.call.SECTION_RE = re.compile(r"Which, (?:Q|\(Q\))uit or \[\d+\]: ")
        self.top = tempfile.mkdtemp(prefix="clepsyra-sbbs-")
        self.bbs = os.path.join(self.top, "bbs")
        self.door = os.path.join(self.top, "door")
        self.doors = {}
        self.make_door(binary)
        self.port = free_port()
        self.last_visit = None
        self.script("start", instance, self.bbs, str(self.port),
                    env={"SBBS_TIME_PER_DAY": TIME_PER_DAY})
        self.plain_terminal()
        # The README's place for the launcher: Synchronet's mods/, so that the
        # command line (at most 100 characters) names it as ?clepsyra.js.
        shutil.copy2(LAUNCHER, os.path.join(self.bbs, "mods", "clepsyra.js"))

    def script(self, name, *args, env=None):
        result = subprocess.run([os.path.join(self.scripts, name)] + list(args),
                                capture_output=True, text=True, timeout=120,
                                env=dict(os.environ, **(env or {})))
        assert result.returncode == 0, "%s %s: %s" % (name, args, result.stderr)
        return result.stdout.strip()

    def make_door(self, binary):
        """The README's door directory: the display files, examples/door32/,
        the run script; withdrawals of up to 60 minutes in every hour and no
        event window, so the test runs at any time of day."""
        os.makedirs(self.door)
        for name in ("clpsyr1", "clpsyr1G"):
            shutil.copy2(os.path.join(EXAMPLES, name), self.door)
        shutil.copytree(os.path.join(EXAMPLES, "door32"), self.door, dirs_exist_ok=True)
        settings = os.path.join(self.door, "Clepsyra.shr")
        with open(settings, "rb") as f:
            lines = f.read().split(b"\r\n")
        for i in range(6, 30):
            lines[i] = b"60 " + lines[i][3:]
        with open(settings, "wb") as f:
            f.write(b"\r\n".join(lines))
        with open(os.path.join(self.door, "door.cfg"), "wb") as f:
            f.write(b"node1/DOOR32.SYS\r\nWater Clock BBS\r\nSam\r\nKeeper\r\n00:00 0\r\n")
        self.run = os.path.join(self.door, "run")
        with open(self.run, "w") as f:
            f.write('#!/bin/sh\n'
                    '# run DROPFILE [KEYWORD]...\n'
                    'drop=$(realpath "$1") || exit 1\n'
                    'shift\n'
                    'cd %s || exit 1\n'
                    'exec %s door.cfg DROPFILE="$drop" "$@"\n' % (self.door, binary))
        os.chmod(self.run, 0o755)

    def add(self, code, command, droptype, io, moduser):
        self.doors[code] = int(self.script("add-door", self.bbs, code, command, droptype, io,
                                           moduser))
        return self.doors[code]

    def user(self, *fields):
        record = self.userinfo.read_user(self.bbs, 2)
        return tuple(record["USER_" + f] for f in fields) if len(fields) > 1 else \
            record["USER_" + fields[0]]

    def minutes_credit(self):
        return int(self.user("MIN") or 0)

    def change_user(self, statements):
        """Runs JavaScript on John Caller's record (`u`) with Synchronet's jsexec."""
        env = dict(os.environ, SBBSCTRL=os.path.join(self.bbs, "ctrl"),
                   LD_LIBRARY_PATH=os.path.join(self.bbs, "exec"))
        script = os.path.join(self.top, "user.js")
        with open(script, "w") as f:
            f.write('require("userdefs.js", "USER_ANSI");\nvar u = new User(2);\n' + statements)
        subprocess.run([os.path.join(self.bbs, "exec", "jsexec"), "-c" + env["SBBSCTRL"],
                        script], env=env, capture_output=True, timeout=60, check=True)

    def set_credit(self, minutes):
        self.change_user("u.security.minutes = %d;\n" % minutes)
        assert self.minutes_credit() == minutes

    def plain_terminal(self):
        """John Caller's terminal without ANSI (nor detection of it): the door's
        screens then come as plain lines, which read back as they were written."""
        self.change_user("u.settings &= ~(USER_ANSI | USER_COLOR | USER_RIP | USER_AUTOTERM"
                         " | USER_UTF8 | USER_PETSCII);\n")

    def balance(self):
        path = os.path.join(self.door, "Clepsyra.dat")
        if not os.path.exists(path):
            return 0
        with open(path, "rb") as f:
            records = account_records(f.read())
        for record in records[1:]:
            if record[:30].rstrip(b" ") == USER.encode():
                return int.from_bytes(record[48:50], "little", signed=True)
        return 0

    def log(self):
        with open(os.path.join(self.bbs, "sbbs.log"), "rb") as f:
            return f.read().decode("latin-1")

    def visit(self, code, play, *more):
        """One call: logon, Ctrl-T, the door (once for each of play and more),
        Ctrl-T, logoff. Gives the change of Synchronet's time left (s), the
        seconds the two readings lie apart at most, and the text the door
        showed; last_visit keeps the first reading and how long the call
        lasted, for next_call()."""
        connected = time.monotonic()
        with self.call.Call(self.port, ansi=False, timeout=30) as c:
            c.logon()
            t0 = time.monotonic()
            before = c.time_left()
            mark = len(c.text)
            for each in (play,) + more:
                try:
                    c.run_door(self.doors[code], each)
                except self.call.CallError:
                    print("%s: the call so far:\n%s" % (code, c.text[mark:][-4000:]))
                    raise
            shown = c.text[mark:]
            after = c.time_left()
            spread = time.monotonic() - t0
            c.logoff()
        self.last_visit = (before, time.monotonic() - connected)
        return after - before, spread, shown

    def next_call(self, what, minutes):
        """Another call the same day after visit(): it must start with
        `minutes` more than that call started with, less the whole minutes
        that call lasted (Synchronet charges the day from logon to logoff, in
        whole minutes, so at most that many and at least none)."""
        before, lasted = self.last_visit
        with self.call.Call(self.port, ansi=False, timeout=30) as c:
            c.logon()
            left = c.time_left()
            c.logoff()
        # At logon a call has whole minutes (the start is the logon then);
        # each reading is lower by the seconds since, under a minute.
        before_minutes, left_minutes = -(-before // 60), -(-left // 60)
        lasted_minutes = int(lasted // 60)
        print("%s: next call the same day %d s, the call before it %d s (%+d min expected,"
              " that call %.1f s)" % (what, left, before, minutes, lasted))
        assert (before_minutes + minutes - lasted_minutes <= left_minutes
                <= before_minutes + minutes), (
            "%s: the next call the same day has %d min, not %d %+d min (less up to %d min)"
            % (what, left_minutes, before_minutes, minutes, lasted_minutes))

    def close(self):
        try:
            self.script("stop", self.bbs)
        finally:
            for root, _, files in os.walk(self.top):
                for name in files:
                    subprocess.run(["chattr", "-i", os.path.join(root, name)],
                                   capture_output=True)
            shutil.rmtree(self.top, ignore_errors=True)


def transaction(choice, amount, refused=None, then=None, at_menu=None):
    """The door's part of a call: the opening key, menu choice 2 (deposit) or 3
    (withdrawal) with an amount, a refusal's key when one is expected, then
    another choice and amount if given, and 1 to quit. at_menu() runs once the
    door's menu is first shown. Each key waits for the screen to be quiet, as
    a caller reads before he types."""
    def key(c, text):
        c.settle(0.3)
        c.send(text)

    def play(c):
        c.expect(r"to continue:")
        key(c, "\r")
        steps = [(choice, amount, refused)] + ([then] if then else [])
        for step_choice, step_amount, step_refused in steps:
            c.expect(MENU)
            if at_menu:
                at_menu()
            key(c, step_choice)
            c.expect(AMOUNT)
            key(c, "%d\r" % step_amount)
            if step_refused:
                c.expect(SORRY)
                c.expect(re.escape(step_refused))
                c.expect(r"Press Any Key")
                key(c, " ")
        c.expect(MENU)
        key(c, "1")
        c.expect(FAREWELL + "|" + NOT_WRITTEN)
        if re.search(NOT_WRITTEN, c.text):
            c.send(" ")
    return play


def expect_change(what, change, spread, minutes):
    """Synchronet's time left moved by `minutes` in this call: the readings lie
    `spread` seconds apart at most, which the clock took off meanwhile."""
    print("%s: time left %+d s over %.1f s (%+d min expected)" % (what, change, spread, minutes))
    assert minutes * 60 - spread - 1 <= change <= minutes * 60 + 1, (
        "%s: Synchronet's time left changed by %d s, not %d min" % (what, change, minutes))


def launcher_credit(log, seconds):
    """The credit the launcher's last line for `seconds` says it gave."""
    lines = re.findall(r"clepsyra\.js: moved this call's time by %d s(?: \((\d+) min)?" % seconds,
                       log)
    assert lines, "no launcher line for %d s in sbbs.log" % seconds
    return int(lines[-1] or 0)


def deposit_then_withdraw(board, code, plain_doorsys=False):
    """Deposit 10, then withdraw 5 in a second call; the account and the time
    credit follow."""
    balance, credit = board.balance(), board.minutes_credit()
    record_fields = board.user("LEVEL", "FLAGS1", "EXPIRE", "DLS", "DLB")

    change, spread, _ = board.visit(code, transaction("2", 10))
    expect_change(code + " deposit 10", change, spread, -10)
    board.next_call(code + " deposit 10", -10)
    assert board.balance() == balance + 10, board.balance()
    if plain_doorsys:
        assert board.minutes_credit() == credit - 10, (credit, board.minutes_credit())
    else:
        assert board.minutes_credit() == credit, "the launcher's deposit comes out of the call"

    credit = board.minutes_credit()
    change, spread, _ = board.visit(code, transaction("3", 5))
    expect_change(code + " withdraw 5", change, spread, 5)
    board.next_call(code + " withdraw 5", 5)
    assert board.balance() == balance + 5, board.balance()
    if plain_doorsys:
        assert board.minutes_credit() == credit + 5, (credit, board.minutes_credit())
    else:
        # What the call's start could not give (it may not pass the present)
        # the launcher gives as time credit; the sum is the 5 minutes.
        assert board.minutes_credit() == credit + launcher_credit(board.log(), 300)
    assert board.user("LEVEL", "FLAGS1", "EXPIRE", "DLS", "DLB") == record_fields, (
        "the read-back changed the user's other fields")


def test_launcher(board):
    for code in ("JS32", "JSDSYS"):
        deposit_then_withdraw(board, code)
    # Two runs of the door in one call: the withdrawal's minutes come back to
    # the day from the deposit's, which the call's own start does not show.
    balance, credit = board.balance(), board.minutes_credit()
    change, spread, _ = board.visit("JS32", transaction("2", 10), transaction("3", 5))
    expect_change("JS32 deposit 10, then withdraw 5", change, spread, -5)
    board.next_call("JS32 deposit 10, then withdraw 5", -5)
    assert (board.balance(), board.minutes_credit()) == (balance + 5, credit)


def test_plain_doorsys(board):
    # Line 42 gives the door the time credit: a deposit beyond it is refused.
    board.set_credit(12)
    balance = board.balance()
    change, spread, shown = board.visit(
        "SBDSYS", transaction("2", 15, refused="BBS Can Take Only 12 Minutes", then=("2", 10, None)))
    expect_change("SBDSYS deposit 15 refused, then 10", change, spread, -10)
    assert board.balance() == balance + 10
    assert board.minutes_credit() == 2
    board.set_credit(30)
    deposit_then_withdraw(board, "SBDSYS", plain_doorsys=True)


def test_plain_door32(board):
    # MODUSER.DAT cannot take a deposit out of a credit the door does not know.
    balance, credit = board.balance(), board.minutes_credit()
    change, spread, _ = board.visit("SB32", transaction("2", 10,
                                                        refused="BBS Can't Take Minutes Back"))
    expect_change("SB32 deposit 10 refused", change, spread, 0)
    assert (board.balance(), board.minutes_credit()) == (balance, credit)
    # A withdrawal goes into the credit; what was withdrawn in the same call
    # can be paid back.
    change, spread, _ = board.visit("SB32", transaction("3", 5, then=("2", 3, None)))
    expect_change("SB32 withdraw 5, deposit 3", change, spread, 2)
    assert board.balance() == balance - 2
    assert board.minutes_credit() == credit + 2


def test_faults(board):
    balance, credit = board.balance(), board.minutes_credit()

    # The launcher missing: the door never runs.
    def no_door(c):
        c.expect(r"\[Hit a key\]")
        c.send("\r")
    change, spread, _ = board.visit("NOJS", no_door)
    expect_change("launcher missing", change, spread, 0)
    assert "no-such-dir" in board.log(), "Synchronet's log names the missing launcher"

    # The drop file made immutable while the caller is in the door: the door
    # cannot hand anything back, so it saves nothing and says so; the
    # launcher gets no result.
    def immutable():
        for n in range(1, 5):
            subprocess.run(["chattr", "+i", os.path.join(board.bbs, "node%d" % n, "DOOR32.SYS")],
                           capture_output=True)
    change, spread, shown = board.visit("JSIMM", transaction("2", 10, at_menu=immutable))
    expect_change("drop file immutable", change, spread, 0)
    assert re.search(NOT_WRITTEN, shown), shown[-400:]
    assert "minutes were not moved and his account was not saved" in board.log(), (
        "the door's line in Synchronet's log")
    assert "the door handed back no change" in board.log()
    for n in range(1, 5):
        subprocess.run(["chattr", "-i", os.path.join(board.bbs, "node%d" % n, "DOOR32.SYS")],
                       capture_output=True)

    # MODUSER.DAT cannot be written: a directory has its name (not empty, so
    # that Synchronet's removal of an old MODUSER.DAT before the door fails).
    for n in range(1, 5):
        os.makedirs(os.path.join(board.bbs, "node%d" % n, "MODUSER.DAT", "kept"), exist_ok=True)
    change, spread, shown = board.visit("SB32", transaction("3", 5))
    expect_change("MODUSER.DAT not writable", change, spread, 0)
    assert re.search(NOT_WRITTEN, shown), shown[-400:]
    assert "MODUSER.DAT ) could not be written" in board.log()
    for n in range(1, 5):
        shutil.rmtree(os.path.join(board.bbs, "node%d" % n, "MODUSER.DAT"))

    assert (board.balance(), board.minutes_credit()) == (balance, credit), (
        "a fault moved minutes")


def test_killed_after_the_save(board):
    """The door killed after its save, before CLEPSYRA.NET is in place (strace
    kills it at its first rename): Synchronet moves no minute, and the next
    call's start settles the account back; --check explains it."""
    balance, credit = board.balance(), board.minutes_credit()
    change, spread, _ = board.visit("JSKILL", transaction("2", 10))
    expect_change("killed after the save", change, spread, 0)
    assert board.balance() == balance + 10, "the save did not land before the kill"
    assert "the door handed back no change" in board.log()

    def quit_at_once(c):
        c.expect(r"to continue:")
        c.settle(0.3)
        c.send("\r")
        c.expect(MENU)
        c.settle(0.3)
        c.send("1")
        c.expect(FAREWELL)
    change, spread, _ = board.visit("JS32", quit_at_once)
    expect_change("the next call", change, spread, 0)
    assert (board.balance(), board.minutes_credit()) == (balance, credit), (
        "the killed call's save was not taken back")
    assert "was taken back" in board.log(), "the settling's line in Synchronet's log"
    with open(os.path.join(board.door, "Clepsyra.log"), "rb") as f:
        assert b"outcome=taken-back-after-crash" in f.read()
    check = subprocess.run([board.accounts, "--check", board.door], capture_output=True,
                           text=True, timeout=60)
    print("killed after the save: --check says %s" % check.stdout.strip())
    assert check.returncode == 0, check.stdout + check.stderr
    left = [n for n in os.listdir(board.door) if n.endswith(".txn")]
    for n in range(1, 5):
        node = os.path.join(board.bbs, "node%d" % n)
        left += [x for x in os.listdir(node) if x.endswith(".new")] if os.path.isdir(node) else []
    assert not left, left


def main():
    binary = os.path.abspath(sys.argv[1])
    instance = os.environ.get("SBBS_INSTANCE")
    if not instance:
        skip("SBBS_INSTANCE names no Synchronet installation (see README, \"Synchronet\")")
    scripts = os.environ.get("SBBS_SCRIPTS") or os.path.join(os.path.dirname(REPO), "shared",
                                                              "synchronet")
    if not os.path.isfile(os.path.join(scripts, "start")):
        skip("no Synchronet scripts in %s (set SBBS_SCRIPTS)" % scripts)
    if shutil.which("chattr") is None:
        skip("chattr is missing (e2fsprogs)")
    board = Board(binary, instance, scripts)
    failed = 0
    try:
        run = board.run
        board.add("JS32", "?clepsyra.js %s %%f" % run, "door32", "socket", "off")
        board.add("JSDSYS", "?clepsyra.js -stdio %s %%f STDIO" % run, "doorsys52", "stdio", "off")
        board.add("SB32", "%s %%f BOARD=SBBS" % run, "door32", "socket", "on")
        board.add("SBDSYS", "%s %%f STDIO BOARD=SBBS" % run, "doorsys52", "stdio", "on")
        board.add("NOJS", "?%s/no-such-dir/clepsyra.js %s %%f" % (board.top, run), "door32",
                  "socket", "off")
        board.add("JSIMM", "?clepsyra.js %s %%f" % run, "door32", "socket", "off")
        board.accounts = os.path.join(os.path.dirname(binary), "app", "accounts",
                                      "clepsyra-accounts")
        tests = [test_launcher, test_plain_doorsys, test_plain_door32, test_faults]
        if shutil.which("strace"):
            # The door under strace, killed as it puts its first file in place.
            killed = run + "-killed"
            with open(run) as f:
                script = f.read()
            with open(killed, "w") as f:
                f.write(script.replace("exec %s" % binary,
                                       "exec %s -f -qq -o /dev/null -e trace=rename "
                                       "-e inject=rename:signal=SIGKILL:when=1 %s"
                                       % (shutil.which("strace"), binary)))
            os.chmod(killed, 0o755)
            board.add("JSKILL", "?clepsyra.js %s %%f" % killed, "door32", "socket", "off")
            tests.append(test_killed_after_the_save)
        failed = run_each(tests, board)
    finally:
        board.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
