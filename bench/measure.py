"""The figures of bench/run, from the Google Benchmark programs of bench/ and
from the real door driven as a BBS would drive it (tests/e2e/harness.py).
Prints one Markdown table. Figures only: nothing here passes or fails.

    python3 bench/measure.py BUILD_DIR
"""

import atexit
import json
import os
import re
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))
from harness import DEPOSIT, FAREWELL, MENU, PRESS, Door, read_file, scratch  # noqa: E402

LINE_115200 = 11520.0  # characters a second
TICKS = os.sysconf("SC_CLK_TCK")


def google_benchmark(program, pattern):
    """The JSON records of the benchmarks of `program` whose names match."""
    result = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json"],
                            capture_output=True, text=True, check=True)
    return json.loads(result.stdout)["benchmarks"]


def door_dir(nodes=1):
    """A door directory with limits that accept the benchmark's deposits;
    removed when the run ends."""
    d = scratch(prefix="clepsyra-bench-")
    atexit.register(shutil.rmtree, d, True)
    lines = read_file(d, "Clepsyra.shr").split(b"\r\n")
    lines[2] = b"%-4d Node count" % nodes
    lines[3] = b"999 Maximum balance"
    lines[4] = b"999 Maximum deposit"
    with open(os.path.join(d, "Clepsyra.shr"), "wb") as f:
        f.write(b"\r\n".join(lines))
    return d


def to_menu(door):
    door.expect(PRESS)
    door.send(b" ")
    door.expect(MENU)


def quit_call(door):
    door.send(b"1")
    door.expect(FAREWELL)
    door.wait()


def startup(binary, runs=10):
    """Spawn to the first byte on the caller's line, and to the menu when the
    caller answers the opening screen at once."""
    d = door_dir()
    first, menu = [], []
    for _ in range(runs):
        began = time.monotonic()
        with Door(binary, d, ["door.cfg", "DOORSYS"]) as door:
            while not door.caller_output:
                door._pump(0.5)
            first.append(time.monotonic() - began)
            to_menu(door)
            menu.append(time.monotonic() - began)
            quit_call(door)
    return statistics.median(first), statistics.median(menu)


def key_echo(binary, keys=60):
    """A digit typed at the amount prompt until its echo arrives."""
    d = door_dir()
    times = []
    with Door(binary, d, ["door.cfg", "DOORSYS"]) as door:
        to_menu(door)
        door.send(b"2")
        door.expect(DEPOSIT)
        for _ in range(keys):
            began = time.monotonic()
            door.send(b"9")
            door.expect(b"9")
            times.append(time.monotonic() - began)
            door.send(b"\b")
            door.expect(b"\b \b")
        door.send(b"\r")
        door.expect(MENU)
        quit_call(door)
    times.sort()
    return statistics.median(times), times[int(len(times) * 0.95) - 1]


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, all threads


def idle_cpu(binary, seconds=10):
    d = door_dir()
    with Door(binary, d, ["door.cfg", "DOORSYS"]) as door:
        to_menu(door)
        before = cpu_ticks(door.proc.pid)
        began = time.monotonic()
        time.sleep(seconds)
        used = (cpu_ticks(door.proc.pid) - before) / TICKS
        wall = time.monotonic() - began
        quit_call(door)
    return used, wall


def saves_with_nodes(binary, nodes=16, seconds=15):
    """Calls of one deposit and a quit, on every node at once: saves a second."""
    d = door_dir(nodes)
    config = read_file(d, "door.cfg").split(b"\r\n")
    template = read_file(d, "DOOR.SYS").split(b"\r\n")
    saves = [0] * nodes
    errors = []

    def node(n):
        config_n = list(config)
        config_n[0] = b"NODE%d.SYS" % n
        with open(os.path.join(d, "node%d.cfg" % n), "wb") as f:
            f.write(b"\r\n".join(config_n))
        drop = list(template)
        drop[9] = b"BENCH CALLER %d" % n
        deadline = time.monotonic() + seconds
        try:
            while time.monotonic() < deadline:
                with open(os.path.join(d, "NODE%d.SYS" % n), "wb") as f:
                    f.write(b"\r\n".join(drop))
                with Door(binary, d, ["node%d.cfg" % n, "DOORSYS"]) as door:
                    to_menu(door)
                    door.send(b"2")
                    door.expect(DEPOSIT)
                    door.send(b"1\r")
                    door.expect(MENU)
                    quit_call(door)
                saves[n] += 1
        except Exception as error:  # noqa: BLE001 - reported in the table
            errors.append(str(error)[:200])

    began = time.monotonic()
    threads = [threading.Thread(target=node, args=(n,)) for n in range(nodes)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - began
    data = read_file(d, "Clepsyra.dat")
    stored = sum(int.from_bytes(data[i + 48:i + 50], "little") for i in range(56, len(data), 56))
    return sum(saves) / elapsed, sum(saves), stored, errors


def peak_memory(binary):
    """Peak resident set of one node through a whole call (/usr/bin/time -v)."""
    d = door_dir()
    with Door("/usr/bin/time", d, ["-v", binary, "door.cfg", "DOORSYS"]) as door:
        to_menu(door)
        for keys, prompt in ((b"2", DEPOSIT), (b"5\r", MENU), (b"4", b"Press Any Key"),
                             (b" ", MENU), (b"3", b"Withdraw ---> "), (b"5\r", MENU)):
            door.send(keys)
            door.expect(prompt)
        quit_call(door)
        found = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", door.stderr)
    return int(found.group(1)) if found else None


# --- the door beside the line's limits ----------------------------------------

SCREEN_MARK = b"to continue:"  # the prompt after the opening screen; the limits end with it
ROUNDS = 9
SCREENS = (("41 KB", 41000), ("400 KB", 400000))
CROWD = 32  # doors at once
# A peer door to run beside ours: a program built from another door kit (out
# of this tree) that shows the file it is given, then SCREEN_MARK, on the line
# its DOOR.SYS names; see peer_on_line. Without it the peer's figures are left
# out.
PEER = os.environ.get("CLEPSYRA_PEER")


def ansi_screen(size=41000):
    """An opening screen of code page 437 ANSI art: colour sequences and
    block and line characters, lines of about 75 columns."""
    out = bytearray()
    n = 0
    while len(out) < size:
        line = bytearray()
        while len(line) < 72:
            line += b"\x1b[1;%d;%dm" % (31 + n % 7, 40 + n % 8)
            line += bytes([0xB0 + n % 4, 0xDB, 0xC4, 0xCD, 0x41 + n % 26]) * 2
            n += 1
        out += line + b"\r\n"
    return bytes(out[:size])


def cpu_ns(pid):
    """CPU time (user and system, every thread) of a running process, in ns."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total


class Line:
    """The caller's line of one run: "pty" (a pseudo-terminal on the program's
    stdin and stdout, as a board hands it over) or "socket" (one end of a
    socketpair, inherited as descriptor `fd`)."""

    def __init__(self, kind):
        self.kind = kind
        if kind == "pty":
            self.caller, self.program_end = os.openpty()
            self.fd = 1
        else:
            caller, program = socket.socketpair()
            self._keep = (caller, program)
            self.caller, self.program_end = caller.fileno(), program.fileno()
            self.fd = self.program_end

    def spawn(self, command, cwd):
        if self.kind == "pty":
            proc = subprocess.Popen(command, cwd=cwd, stdin=self.program_end,
                                    stdout=self.program_end, stderr=subprocess.DEVNULL,
                                    start_new_session=True)
        else:
            proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    pass_fds=(self.program_end,), start_new_session=True)
        return proc

    def read_until(self, mark, timeout=60, on_first=None):
        """Reads what the caller gets until `mark`; returns (time of the first
        byte, time of the mark, bytes received). on_first runs at the first
        byte."""
        first = None
        total = 0
        tail = b""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("no %r on the %s line; last bytes %r" % (mark, self.kind, tail))
            ready, _, _ = select.select([self.caller], [], [], left)
            if not ready:
                continue
            # The first byte alone, so that the time from it to the mark is
            # never one read's.
            data = os.read(self.caller, 1 if first is None else 1 << 20)
            now = time.monotonic()
            if not data:
                raise RuntimeError("the %s line closed before %r" % (self.kind, mark))
            if first is None:
                first = now
                if on_first:
                    on_first()
            total += len(data)
            tail = (tail + data)[-256:]
            if mark in tail:
                return first, now, total

    def send(self, data):
        os.write(self.caller, data)

    def close(self):
        if self.kind == "pty":
            os.close(self.caller)
            os.close(self.program_end)
        else:
            for s in self._keep:
                s.close()


def peak_kbytes(pid):
    """The peak resident set of a running process so far, in KB (the kernel's
    VmHWM: the program's own pages, not those of the process it was forked
    from)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for entry in f:
                if entry.startswith("VmHWM:"):
                    return int(entry.split()[1])
    except FileNotFoundError:
        pass
    return None


def end_process(proc, timeout=10):
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def door_on_line(binary, directory):
    """The door's run on a line: its command, and how its caller ends the call
    once the opening screen is shown (past the key prompt, then Quit)."""
    def command(line):
        keyword = "STDIO" if line.kind == "pty" else "SOCKET=%d" % line.fd
        return [binary, "door.cfg", "DOORSYS", keyword]

    def finish(line, proc):
        line.send(b" ")
        line.read_until(MENU)
        peak = peak_kbytes(proc.pid)
        line.send(b"1")
        line.read_until(FAREWELL)
        end_process(proc)
        return peak
    return command, finish, directory


def limit_on_line(program, screen_path, bulk):
    def command(line):
        return [program, screen_path, str(line.fd)] + (["bulk"] if bulk else [])

    def finish(line, proc):
        end_process(proc)
    return command, finish, os.path.dirname(screen_path)


def peer_on_line(program, door_directory, screen_path):
    """A peer door, built from another door kit, on a line: the program shows
    FILE and then the mark, with a DOOR.SYS of its own whose first line names
    the line ("COM0:STDIO", "COM0:SOCKETn"), as its kit reads it."""
    d = scratch(prefix="clepsyra-bench-peer-")
    atexit.register(shutil.rmtree, d, True)
    drop = read_file(door_directory, "DOOR.SYS").split(b"\r\n")
    shutil.copy(screen_path, os.path.join(d, "screen.ans"))

    def command(line):
        drop[0] = b"COM0:STDIO" if line.kind == "pty" else b"COM0:SOCKET%d" % line.fd
        with open(os.path.join(d, "DOOR.SYS"), "wb") as f:
            f.write(b"\r\n".join(drop))
        return [program, "screen.ans"]

    def finish(line, proc):
        end_process(proc)
    return command, finish, d


def one_run(runner, kind):
    """One run on a fresh line of `kind`: spawn to the first byte, characters a
    second from the first byte to the end of the screen, the CPU the program
    used meanwhile, and its peak resident set."""
    command, finish, cwd = runner
    line = Line(kind)
    try:
        began = time.monotonic()
        proc = line.spawn(command(line), cwd)
        cpu = []
        first, end, total = line.read_until(SCREEN_MARK, on_first=lambda: cpu.append(
            cpu_ns(proc.pid)))
        cpu.append(cpu_ns(proc.pid))
        at_mark = peak_kbytes(proc.pid)
        rss = max(filter(None, (at_mark, finish(line, proc))), default=None)
    finally:
        line.close()
    return {"startup": first - began, "rate": total / (end - first), "chars": total,
            "cpu_per_char": (cpu[1] - cpu[0]) / total / 1000.0, "rss": rss,
            "first": first, "end": end}


def side_by_side(runners, kinds=("pty", "socket"), rounds=ROUNDS):
    """Interleaved rounds: in each round every runner once on each kind of
    line, one after the other, so that a busy moment of the machine falls on
    all of them alike. Returns {(name, kind): [run, ...]}."""
    results = {}
    for _ in range(rounds):
        for kind in kinds:
            for name, runner in runners.items():
                results.setdefault((name, kind), []).append(one_run(runner, kind))
    return results


def spread(values, form):
    return "%s (min %s, max %s)" % (form % statistics.median(values), form % min(values),
                                    form % max(values))


TITLES = {"pty": "a pseudo-terminal on stdio", "socket": "an inherited socket"}


def line_rows(results, screen, kinds=("pty", "socket")):
    """The rows of one screen: the door's speed beside both limits, round by
    round, and the door's CPU per character."""
    rows = []
    for kind in kinds:
        mine = results[("door", kind)]
        single = results[("1-byte", kind)]
        bulk = results[("bulk", kind)]
        rate = lambda runs: spread([r["rate"] / 1e6 for r in runs], "%.2fM")  # noqa: E731
        rows.append(("Output of a %s screen to a caller on %s: door / bulk, door / 1-byte" %
                     (screen, TITLES[kind]),
                     "%s; %s" % (spread([m["rate"] / b["rate"] for m, b in zip(mine, bulk)],
                                        "%.3f"),
                                 spread([m["rate"] / b["rate"] for m, b in zip(mine, single)],
                                        "%.1f")),
                     "characters/s: door %s, bulk limit %s (the screen in as few write() calls "
                     "as the line takes), 1-byte limit %s (one write() a character)%s; door CPU "
                     "%s us a character%s; %d interleaved rounds" %
                     (rate(mine), rate(bulk), rate(single),
                      ", peer %s" % rate(results[("peer", kind)]) if PEER else "",
                      spread([m["cpu_per_char"] for m in mine], "%.3f"),
                      ", peer %s" % spread([p["cpu_per_char"] for p in results[("peer", kind)]],
                                           "%.3f") if PEER else "", len(mine))))
    return rows


def startup_rows(results, kinds=("pty", "socket")):
    rows = []
    for kind in kinds:
        rows.append(("Spawn to the first byte on %s" % TITLES[kind],
                     "%.2f ms" % (1000 * statistics.median(r["startup"]
                                                           for r in results[("door", kind)])),
                     "median of %d; the limit program (a bare C++ program): %.2f ms" %
                     (len(results[("door", kind)]),
                      1000 * statistics.median(r["startup"] for r in results[("1-byte", kind)]))))
    return rows


def crowd(runner, doors=CROWD):
    """`doors` doors at once, each on its own pseudo-terminal with the same
    screen and its caller in a process of its own (one reader for all would
    be the bottleneck): characters a second in all, from the first door's
    first byte to the last door's screen end."""
    import multiprocessing
    context = multiprocessing.get_context("fork")
    start = context.Barrier(doors)
    results = context.Queue()

    def one():
        start.wait()
        run = one_run(runner, "pty")
        results.put(run)
    workers = [context.Process(target=one) for _ in range(doors)]
    began = time.monotonic()
    for w in workers:
        w.start()
    runs = [results.get(timeout=120) for _ in workers]
    for w in workers:
        w.join()
    wall = time.monotonic() - began
    chars = sum(r["chars"] for r in runs)
    output = max(r["end"] for r in runs) - min(r["first"] for r in runs)
    return chars / output, wall, statistics.median(r["rate"] for r in runs), \
        sum(r["cpu_per_char"] * r["chars"] for r in runs) / 1e6 / output


def syscalls_to_first_byte(runner, kind="pty"):
    """System calls (every thread) from exec to the first byte on the line,
    counted by strace; None without strace."""
    if not shutil.which("strace"):
        return None
    command, finish, cwd = runner
    trace = scratch(prefix="clepsyra-strace-")
    atexit.register(shutil.rmtree, trace, True)
    log = os.path.join(trace, "log")
    line = Line(kind)
    try:
        proc = line.spawn(["strace", "-f", "-qq", "-o", log] + command(line), cwd)
        line.read_until(SCREEN_MARK)
        finish(line, proc)
    finally:
        line.close()
    count = 0
    with open(log, errors="replace") as f:
        for entry in f:
            call = entry.split(None, 1)[1] if " " in entry else entry
            if call.startswith("<...") or call.startswith("+++") or call.startswith("---"):
                continue
            if call.startswith("execve("):
                count = 0
            # The first write of the caller's bytes (an eventfd's 8-byte count is no output).
            if re.match(r"(write|sendto|writev)\((\d+),", call) and \
                    not call.startswith("write(2,") and '"\\1\\0\\0\\0\\0\\0\\0\\0", 8' not in call:
                return count
            count += 1
    return None


def line_setup(build, size):
    """A door directory with a screen of `size` bytes as its opening screen,
    and the runners of the door and of the limits on it."""
    d = door_dir()
    screen = os.path.join(d, "clpsyr1G")
    with open(screen, "wb") as f:
        f.write(ansi_screen(size))
    limit = os.path.join(build, "bench", "bench_line_limit")
    runners = {"door": door_on_line(os.path.join(build, "clepsyra"), d),
               "1-byte": limit_on_line(limit, screen, False),
               "bulk": limit_on_line(limit, screen, True)}
    if PEER:
        runners["peer"] = peer_on_line(PEER, d, screen)
    return d, runners


def output_rows(build, rounds=ROUNDS):
    """The rows of the door's output beside the line's limits, and of many
    doors at once."""
    rows = []
    big = None
    for title, size in SCREENS:
        _, runners = line_setup(build, size)
        results = side_by_side(runners, rounds=rounds)
        rows.extend(line_rows(results, title))
        if big is None:
            start_rows = startup_rows(results)
            rss = {name: statistics.median(r["rss"] for r in results[(name, "pty")] if r["rss"])
                   for name in ("door", "peer") if (name, "pty") in results}
            calls = {name: syscalls_to_first_byte(runners[name])
                     for name in ("door", "peer") if name in runners}
        big = runners
    rate, wall, alone, cores = crowd(big["door"])
    rows.append(("%d doors at once, a %s screen each on its own pseudo-terminal" %
                 (CROWD, SCREENS[-1][0]), "%.1fM characters/s in all" % (rate / 1e6),
                 "%d cores; each door %.2fM characters/s (median); the doors' CPU while they "
                 "wrote: %.1f cores; %.2f s from the first spawn to the last quit" %
                 (os.cpu_count(), alone / 1e6, cores, wall)))
    rows.extend(start_rows)
    peer = lambda figures, form: "; the peer: " + form % figures["peer"] \
        if "peer" in figures and figures["peer"] is not None else ""  # noqa: E731
    rows.append(("System calls from exec to the first byte on the line",
                 "%s" % (calls["door"] if calls["door"] is not None else "?"),
                 "strace -f, every thread, a pseudo-terminal caller" + peer(calls, "%d")))
    rows.append(("Peak resident memory of a call showing the opening screen",
                 "%.1f MB" % (rss["door"] / 1024),
                 "VmHWM, median of the pseudo-terminal rounds of the 41 KB screen, at the menu" +
                 peer({k: v / 1024 for k, v in rss.items()}, "%.1f MB")))
    return rows


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
    binary = os.path.join(build, "clepsyra")
    rows = []

    rows.extend(output_rows(build))

    out = google_benchmark(os.path.join(build, "bench", "bench_output"), "EmitText")[0]
    rows.append(("Output to a pseudo-terminal caller (EmitText)",
                 "%.0f x a 115200-baud line" % out["x_115200_baud"],
                 "%.0f characters/s" % out["chars_per_s"]))

    median, p95 = key_echo(binary)
    rows.append(("Key to echo at a prompt", "%.2f ms median" % (median * 1000),
                 "95th percentile %.2f ms, 60 keys" % (p95 * 1000)))

    used, wall = idle_cpu(binary)
    rows.append(("CPU of a door idle at the menu", "%.2f %%" % (100 * used / wall),
                 "%.2f s of CPU in %.0f s" % (used, wall)))

    first, menu = startup(binary)
    rows.append(("Start-up to the first byte on the line", "%.1f ms" % (first * 1000),
                 "median of 10; to the menu with an immediate key: %.1f ms" % (menu * 1000)))

    marks = {b["name"]: b for b in google_benchmark(os.path.join(build, "bench", "bench_accounts"),
                                                    ".")}
    sequential = marks["BM_SequentialRead"]["real_time"]
    single = marks["BM_LookupOfLastRecord/0"]
    shared = marks["BM_LookupOfLastRecord/1"]
    rows.append(("Lookup of the last of 32,767 accounts", "%.2f ms (%.1f x a sequential read)" %
                 (single["real_time"], single["x_sequential_read"]),
                 "one sequential read of the 1.8 MB file: %.2f ms; with locking on (nodes): "
                 "%.2f ms (%.1f x)" % (sequential, shared["real_time"],
                                       shared["x_sequential_read"])))

    rate, count, stored, errors = saves_with_nodes(binary)
    rows.append(("Saves with 16 nodes at once", "%.1f saves/s" % rate,
                 "%d calls of one deposit each; %d minutes stored%s" %
                 (count, stored, "; errors: %s" % errors[:2] if errors else "")))

    result = subprocess.run([os.path.join(build, "bench", "bench_fsync"),
                             "--benchmark_repetitions=9", "--benchmark_report_aggregates_only=true",
                             "--benchmark_format=json"], capture_output=True, text=True, check=True)
    median = {b["run_name"]: b["real_time"] for b in json.loads(result.stdout)["benchmarks"]
              if b.get("aggregate_name") == "median"}
    save, save_bare = median["BM_AccountSave/1/real_time"], median["BM_AccountSave/0/real_time"]
    drop = median["BM_DropFileReplacement/1/real_time"]
    drop_bare = median["BM_DropFileReplacement/0/real_time"]
    rows.append(("Account save of one call, its journal line and record on the disk",
                 "%.2f ms" % save, "bench_fsync's BM_AccountSave, median of 9; %.2f ms with fsync "
                 "taken out" % save_bare))
    rows.append(("Drop file replaced whole, on the disk", "%.2f ms" % drop,
                 "bench_fsync's BM_DropFileReplacement, median of 9: the new file written, "
                 "flushed, renamed over the old one and its directory flushed; %.2f ms with fsync "
                 "taken out. The flushes of one call: %.2f ms" %
                 (drop_bare, (save - save_bare) + (drop - drop_bare))))

    kbytes = peak_memory(binary)
    rows.append(("Peak resident memory of one node in a call",
                 "%.1f MB" % (kbytes / 1024) if kbytes else "?",
                 "/usr/bin/time -v over deposit, limits, withdrawal, quit"))

    print("| Measure | Figure | Detail |")
    print("|---|---|---|")
    for row in rows:
        print("| %s | %s | %s |" % row)
    print("\n%d cores; %s" % (os.cpu_count(), time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))


if __name__ == "__main__":
    main()
