"""Runs the real door as a BBS would, for the end-to-end tests.

A test makes a scratch door directory (usually a copy of examples/), starts the
binary in it with a command line, the caller on a pseudo-terminal (the door
opens the slave through DEVICE=path, or gets it as stdio with STDIO) and the
clock set with faketime, talks to it as the caller would, and then checks the
files byte by byte.

    door = Door(binary, scratch(), ["door.cfg", "DOORSYS"], faketime="2027-01-15 12:00:00")
    door.expect(b"Press")
    door.send(b"\\r")
    door.wait()

For the sysop's view, Tmux runs the door on an 80 x 25 tmux pane and reads the
screen back as text.

Everything a test makes in the temporary directory (scratch directories,
tmux sockets, files the door or a tool makes there) goes under one private
directory per script, which run_tests removes at the end; CLEPSYRA_KEEP_TEMP=1
keeps it (and prints where) for a look after a failure.

Only the standard library is used.
"""

import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sysconfig
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(REPO, "examples")

CR = b"\r"

# What the time bank shows at its steps, as the caller receives it.
PRESS = b"to continue:"
MENU = b"Please Select Option"
DEPOSIT = b"Deposit ----> "


def farewell(board=b"PCBoard"):
    """The goodbye's first closing line on a board the door knows by name;
    PCBoard's words on PCBoard and on a board it does not know."""
    return b"Please Wait as " + board + b" Reloads......"


FAREWELL = farewell()


class Timeout(AssertionError):
    pass


def scratch(files=None, examples=True, prefix="clepsyra-e2e-"):
    """A fresh door directory: a copy of the files at the top of examples/
    (unless examples=False; its folders are the other example sets) with
    `files` ({name: bytes or str}) written over it."""
    path = tempfile.mkdtemp(prefix=prefix)
    if examples and os.path.isdir(EXAMPLES):
        for name in os.listdir(EXAMPLES):
            src = os.path.join(EXAMPLES, name)
            if os.path.isfile(src):
                shutil.copy2(src, os.path.join(path, name))
    for name, data in (files or {}).items():
        full = os.path.join(path, name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data.encode("latin-1") if isinstance(data, str) else data)
    return path


def read_file(directory, name):
    with open(os.path.join(directory, name), "rb") as f:
        return f.read()


def drop_minutes(path):
    """DOOR.SYS lines 18 and 19: the caller's time in seconds and in minutes."""
    with open(path, "rb") as f:
        lines = f.read().split(b"\r\n")
    return int(lines[17]), int(lines[18])


def accounts_tool(binary):
    """clepsyra-accounts of the build that made the door `binary`."""
    return os.path.join(os.path.dirname(binary), "app", "accounts", "clepsyra-accounts")


def door_sys_for(template, name, minutes):
    """A DOOR.SYS (`template`: its lines) for caller `name` with `minutes` left."""
    lines = list(template)
    lines[9] = name
    lines[17] = b"%d" % (minutes * 60)
    lines[18] = b"%d" % minutes
    return b"\r\n".join(lines)


def account_records(data):
    """The 56-byte records of an account file's bytes; a torn file fails."""
    assert len(data) % 56 == 0, "torn account file: %d bytes" % len(data)
    return [data[i:i + 56] for i in range(0, len(data), 56)]


def deposit(door, minutes):
    """From the opening screen: one deposit, back at the menu, nothing saved yet."""
    door.expect(PRESS)
    door.send(b" ")
    door.expect(MENU)
    door.send(b"2")
    door.expect(DEPOSIT)
    door.send(b"%d\r" % minutes)
    door.expect(MENU)


def deposit_and_quit(door, minutes, goodbye=FAREWELL):
    """A whole call from the opening screen: one deposit, then quit."""
    deposit(door, minutes)
    door.send(b"1")
    door.expect(goodbye)
    assert door.wait() == 0, door.stderr


def faketime_prefix(stamp):
    """The command prefix that starts the door at `stamp` ("2027-01-15 12:00:00",
    optionally followed by a speed such as " x10") with the clock running."""
    if stamp is None:
        return []
    # libfaketime preloaded by env, not the faketime wrapper: the wrapper names
    # a semaphore after its pid and a wrapper killed with its door leaves it
    # behind, so that a later wrapper given the same pid refuses to start.
    return ["env", "LD_PRELOAD=" + LIBFAKETIME, "FAKETIME=@" + stamp]


def _find_libfaketime():
    """The path of the multi-threaded libfaketime (what `faketime -m` preloads),
    on any architecture: CLEPSYRA_LIBFAKETIME when set, else the path the
    faketime program itself was built with (it holds "/usr/$LIB/faketime/...",
    $LIB being the dynamic linker's library folder), then the library folder
    of this machine's multiarch triplet, then the files of the libfaketime
    package. None when there is none."""
    name = "libfaketimeMT.so.1"
    if os.environ.get("CLEPSYRA_LIBFAKETIME"):
        return os.environ["CLEPSYRA_LIBFAKETIME"]
    triplet = sysconfig.get_config_var("MULTIARCH")
    # What the dynamic linker's $LIB stands for: lib/<triplet> on Debian and
    # its kin, lib64 or lib elsewhere.
    lib_folders = (["lib/" + triplet] if triplet else []) + ["lib64", "lib"]
    candidates = []
    program = shutil.which("faketime")
    if program:
        with open(program, "rb") as f:
            built_in = re.findall(rb"/[\x21-\x7e]*/" + re.escape(name.encode()), f.read())
        for path in (p.decode() for p in built_in):
            candidates += [path.replace("$LIB", f) for f in lib_folders]
    candidates += ["/usr/%s/faketime/%s" % (f, name) for f in lib_folders]
    listed = subprocess.run(["dpkg", "-L", "libfaketime"], capture_output=True, text=True) \
        if shutil.which("dpkg") else None
    if listed is not None and listed.returncode == 0:
        candidates += [p for p in listed.stdout.split() if p.endswith("/" + name)]
    return next((p for p in candidates if os.path.isfile(p)), None)


LIBFAKETIME = _find_libfaketime()


class SettableClock:
    """A wall clock the test sets while the door runs (libfaketime reading its
    time from a file at every call); the monotonic clock stays real, so the
    door's delays and the driver's waits are unaffected.

        clock = SettableClock(directory, "2027-01-15 12:00:00")
        Door(..., env=clock.env)
        clock.set("2027-01-15 12:03:10")
    """

    def __init__(self, directory, start):
        if LIBFAKETIME is None:
            raise RuntimeError("libfaketime not found (set CLEPSYRA_LIBFAKETIME to its path)")
        self.path = os.path.join(directory, ".faketime")
        self.set(start)
        self.env = {"LD_PRELOAD": LIBFAKETIME, "FAKETIME_TIMESTAMP_FILE": self.path,
                    "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}

    def set(self, stamp):
        with open(self.path + ".new", "w") as f:
            f.write(stamp + "\n")
        os.replace(self.path + ".new", self.path)

    def prefix(self):
        """The same as a command prefix (for a door started inside tmux)."""
        return ["env"] + ["%s=%s" % kv for kv in self.env.items()]


def _forget_faketime(pid):
    """Removes the shared memory and semaphore libfaketime keeps in /dev/shm
    for process `pid` (the faketime program, or a door that preloads the
    library itself). They go when that process ends, but not when it is
    killed, as a test does with a door that did not end; `pid` must be gone."""
    for name in ("faketime_shm_%d" % pid, "sem.faketime_sem_%d" % pid):
        try:
            os.unlink(os.path.join("/dev/shm", name))
        except FileNotFoundError:
            pass


def _forget_stale_faketime():
    """_forget_faketime for every process that is gone: what killed doors left
    in /dev/shm before (or while) this run cleaned up after its own makes a
    later process given the same pid fail at start ("shm_open failed: File
    exists"). A running process's objects are left alone."""
    try:
        names = os.listdir("/dev/shm")
    except OSError:
        return
    for name in names:
        m = re.fullmatch(r"(?:faketime_shm|sem\.faketime_sem)_(\d+)", name)
        if m and not os.path.exists("/proc/" + m.group(1)):
            try:
                os.unlink(os.path.join("/dev/shm", name))
            except OSError:
                pass


def _descendants(root):
    """The processes below process `root` (the door in a tmux pane, and the
    faketime program when one runs it)."""
    children = {}
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat) as f:
                text = f.read()
        except OSError:
            continue
        parent = int(text[text.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(stat.split("/")[2]))
    found, todo = [], [root]
    while todo:
        below = children.get(todo.pop(), [])
        found += below
        todo += below
    return found


def _open_pty():
    master, slave = os.openpty()
    return master, slave, os.ttyname(slave)


class Door:
    """One run of the door.

    caller:  "device" (pty slave given as DEVICE=path, the default), "stdio"
             (the pty is the door's stdin and stdout; STDIO is added), "pipes"
             (two pipes are its stdin and stdout, as IcyBoard runs doors;
             nothing is added), or None (local mode, no caller line).
    console: give the door a sysop console (its own pty on stdin/stdout) when
             the caller is not on stdio.
    """

    def __init__(self, binary, cwd, args, faketime=None, caller="device", console=False,
                 env=None, pass_fds=(), extra_args=True):
        self.cwd = cwd
        self.caller_fd = None
        self.send_fd = None  # where the caller's keys go, when not caller_fd
        self.console_fd = None
        self.caller_output = b""
        self.console_output = b""
        self._held_slave = None
        self._dead = set()
        self._caller_seen = 0
        self._console_seen = 0
        args = list(args)
        stdin = stdout = stderr = None
        close_after = []
        if caller == "device":
            self.caller_fd, slave, name = _open_pty()
            # The door opens the device by name. The harness keeps its own slave
            # open so that the master never reads as hung up while the door has
            # not opened the line yet (or has closed it); the door still sees a
            # hang-up when the test closes the master.
            self._held_slave = slave
            if extra_args:
                args.append("DEVICE=" + name)
            self.device = name
        elif caller == "stdio":
            self.caller_fd, slave, _ = _open_pty()
            stdin = stdout = slave
            close_after.append(slave)
            if extra_args:
                args.append("STDIO")
        elif caller == "pipes":
            door_in, self.send_fd = os.pipe()
            self.caller_fd, door_out = os.pipe()
            stdin, stdout = door_in, door_out
            close_after += [door_in, door_out]
        if console and caller not in ("stdio", "pipes"):
            self.console_fd, cslave, _ = _open_pty()
            stdin = stdout = cslave
            close_after.append(cslave)
        if stdin is None:
            stdin = subprocess.DEVNULL
        if stdout is None:
            stdout = subprocess.PIPE
        stderr = subprocess.PIPE
        full_env = dict(os.environ)
        full_env.setdefault("TERM", "xterm")
        full_env.update(env or {})
        self.command = faketime_prefix(faketime) + [binary] + args
        self.proc = subprocess.Popen(self.command, cwd=cwd, stdin=stdin, stdout=stdout,
                                     stderr=stderr, env=full_env, pass_fds=tuple(pass_fds),
                                     start_new_session=True)
        for fd in close_after:
            os.close(fd)
        self.stderr = b""
        self.stdout = b""

    # -- reading -------------------------------------------------------------
    def _pump(self, timeout):
        fds = [fd for fd in (self.caller_fd, self.console_fd)
               if fd is not None and fd not in self._dead]
        pipes = [p for p in (self.proc.stdout, self.proc.stderr) if p is not None and not p.closed]
        ready, _, _ = select.select(fds + pipes, [], [], timeout)
        for fd in ready:
            if fd in pipes:
                data = os.read(fd.fileno(), 65536)
                if not data:
                    fd.close()
                elif fd is self.proc.stdout:
                    self.stdout += data
                else:
                    self.stderr += data
                continue
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                # The other side of the pseudo-terminal is gone for good (the
                # door ended); polling it again would only return at once.
                self._dead.add(fd)
                continue
            if fd == self.caller_fd:
                self.caller_output += data
            else:
                self.console_output += data
        return any(fd not in self._dead for fd in ready)

    def expect(self, pattern, timeout=15, source="caller"):
        """Waits until the output of `source` since the last expect matches
        `pattern` (bytes or a compiled regex) and returns that output."""
        deadline = time.monotonic() + timeout
        while True:
            buf = self.caller_output if source == "caller" else self.console_output
            seen = self._caller_seen if source == "caller" else self._console_seen
            chunk = buf[seen:]
            m = pattern.search(chunk) if hasattr(pattern, "search") else None
            end = None
            if m:
                end = m.end()
            elif not hasattr(pattern, "search"):
                i = chunk.find(pattern)
                if i >= 0:
                    end = i + len(pattern)
            if end is not None:
                if source == "caller":
                    self._caller_seen += end
                else:
                    self._console_seen += end
                return chunk[:end]
            left = deadline - time.monotonic()
            if left <= 0 or (self.proc.poll() is not None and not self._pump(0.2)):
                raise Timeout("expected %r on %s; got %r\nstderr: %r" %
                              (pattern, source, chunk[-2000:], self.stderr[-2000:]))
            self._pump(min(left, 0.2))

    def send(self, data, source="caller", pace=0.0):
        fd = (self.send_fd or self.caller_fd) if source == "caller" else self.console_fd
        if isinstance(data, str):
            data = data.encode("latin-1")
        if pace:
            for b in data:
                os.write(fd, bytes([b]))
                time.sleep(pace)
        else:
            os.write(fd, data)

    def hangup(self):
        """Drops the caller's line (closes the pty master, or the pipe of his keys)."""
        if self.send_fd is not None:
            os.close(self.send_fd)
            self.send_fd = None
        elif self.caller_fd is not None:
            os.close(self.caller_fd)
            self.caller_fd = None

    def wait(self, timeout=30):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                self.kill()
                raise Timeout("door did not end; caller got %r\nstderr: %r" %
                              (self.caller_output[-2000:], self.stderr[-2000:]))
            self._pump(0.1)
        while self._pump(0.05):
            pass
        return self.proc.returncode

    def kill(self, sig=signal.SIGKILL):
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def close(self):
        if self.proc.poll() is None:
            self.kill()
            self.proc.wait()
        # The door's own pid names libfaketime's objects when it is preloaded
        # directly, the wrapper's when it runs under faketime.
        _forget_faketime(self.proc.pid)
        for fd in (self.caller_fd, self.send_fd, self.console_fd, self._held_slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        self.caller_fd = self.send_fd = self.console_fd = self._held_slave = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Tmux:
    """The door on an 80 x 25 tmux pane: what the sysop sees."""

    def __init__(self, command, cwd, width=80, height=25, env=None):
        self.name = "clepsyra-%d-%d" % (os.getpid(), int(time.monotonic() * 1000) % 100000)
        self.socket = ["-L", self.name]
        shell = "cd %s && %s; sleep 30" % (_quote(cwd), " ".join(_quote(c) for c in command))
        full_env = dict(os.environ)
        full_env.update(env or {})
        subprocess.run(["tmux"] + self.socket + ["-f", "/dev/null", "new-session", "-d", "-s",
                        self.name, "-x", str(width), "-y", str(height), shell],
                       check=True, env=full_env)

    def keys(self, *keys):
        subprocess.run(["tmux"] + self.socket + ["send-keys", "-t", self.name] + list(keys),
                       check=True)

    def screen(self, escapes=False):
        args = ["capture-pane", "-p", "-t", self.name]
        if escapes:
            args.insert(2, "-e")
        return subprocess.run(["tmux"] + self.socket + args, check=True,
                              capture_output=True).stdout.decode("utf-8", "replace")

    def wait_for(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if (text.search(s) if hasattr(text, "search") else text in s):
                return s
            if time.monotonic() > deadline:
                raise Timeout("expected %r on the sysop's screen; it shows:\n%s" % (text, s))
            time.sleep(0.1)

    def close(self):
        panes = subprocess.run(["tmux"] + self.socket + ["list-panes", "-s", "-t", self.name,
                                "-F", "#{pane_pid}"], capture_output=True, text=True).stdout
        below = [pid for pane in panes.split() for pid in _descendants(int(pane))]
        subprocess.run(["tmux"] + self.socket + ["kill-server"], capture_output=True)
        deadline = time.monotonic() + 5
        for pid in below:
            while os.path.exists("/proc/%d" % pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            _forget_faketime(pid)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def run_each(tests, argument):
    """Runs each test function with the argument, printing a line per test and
    the trace of each failure, and goes on after one; gives the failures."""
    import traceback
    failed = 0
    for test in tests:
        try:
            test(argument)
            print("ok   %s" % test.__name__)
        except Exception:  # noqa: BLE001 - report every failure, then go on
            failed += 1
            print("FAIL %s" % test.__name__)
            traceback.print_exc()
    return failed


def run_tests(tests):
    """Runs the test functions in order; prints a line per test and exits
    non-zero when any failed. Each test takes the binary's path."""
    import sys
    binary = os.path.abspath(sys.argv[1])
    _forget_stale_faketime()
    # One temporary directory for the whole script: tempfile, the door and its
    # tools (TMPDIR) and tmux (TMUX_TMPDIR) all make their files under it, so
    # one removal at the end takes everything, also after a test that failed
    # half-way.
    run_temp = tempfile.mkdtemp(prefix="clepsyra-e2e-run-")
    tempfile.tempdir = run_temp
    os.environ["TMPDIR"] = run_temp
    os.environ["TMUX_TMPDIR"] = run_temp
    failed = 0
    try:
        failed = run_each(tests, binary)
    finally:
        if os.environ.get("CLEPSYRA_KEEP_TEMP"):
            print("kept the temporary files in %s" % run_temp)
        else:
            shutil.rmtree(run_temp, onerror=_cannot_remove)
            if os.path.exists(run_temp):
                failed += 1
    sys.exit(1 if failed else 0)


def _cannot_remove(function, path, excinfo):
    print("FAIL cannot remove %s: %s" % (path, excinfo[1]))
