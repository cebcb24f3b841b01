"""Start-up as a BBS or a sysop runs the door: the start errors reach the
sysop (on stderr when the door has no console) and the door still exits 0;
a short configuration file stops with a message naming the missing line and
writes nothing; --help and --version answer without touching the door's
directory; a lower-case `door.cfg local` asks the local login questions on
the sysop's screen and shows the status lines.

Faults caught: a start error that crashes or exits non-zero (a BBS then
marks the node down), a message the sysop never sees on a detached start,
a short configuration that corrupts the drop file, --help run as a door,
the local login not reaching the console."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, Tmux, faketime_prefix, read_file, run_tests, scratch  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"
EXAMPLES = ("Example: DOOR DOORCONF.CFG        (for local or remote use)\n"
            "         DOOR DOORCONF.CFG LOCAL  (for local mode use)\n").encode()


def snapshot(directory):
    return {name: read_file(directory, name) for name in sorted(os.listdir(directory))}


def run_detached(binary, args, files=None, examples=True):
    cwd = scratch(files, examples=examples)
    before = snapshot(cwd)
    door = Door(binary, cwd, args, faketime=FAKETIME, caller=None)
    try:
        code = door.wait(timeout=20)
    finally:
        door.close()
    assert code == 0, "exit code %r" % code
    # A start error leaves the door directory as it was, but for the line
    # the door's log keeps of it (each of the sysop's lines, dated).
    log = os.path.join(cwd, "Clepsyra.err")
    door.log = b""
    if os.path.exists(log):
        with open(log, "rb") as f:
            door.log = f.read()
        os.remove(log)
    assert snapshot(cwd) == before, "the door changed its directory"
    for line in door.stderr.splitlines():
        assert b" " + line + b"\n" in door.log, (line, door.log)
    return door


def test_start_errors_reach_stderr_and_exit_0(binary):
    cases = [
        ([], b"No configuration file given!\n" + EXAMPLES),
        (["LOCAL"], b"Must still include a configuration file for local mode use!\n" + EXAMPLES),
        (["nothere.cfg"], b"Configuration file ( NOTHERE.CFG ) not found!\n"),
        (["LOCAL", "door.cfg"], b"Configuration file ( LOCAL  ) not found!\n"),
    ]
    for args, message in cases:
        door = run_detached(binary, args)
        assert door.stderr == message, (args, door.stderr)


def test_short_configuration_names_the_missing_line(binary):
    door = run_detached(binary, ["short.cfg", "DOORSYS"],
                        files={"short.cfg": "DOOR.SYS\r\nWater Clock BBS\r\n"})
    assert door.stderr.startswith(
        b"Configuration file ( SHORT.CFG  ) has no line 3 (sysop first name)!\n"), door.stderr


def test_help_and_version_touch_nothing(binary):
    for flag, text in (("--help", b"Usage: clepsyra CONFIG"), ("--version", b"1.0")):
        door = run_detached(binary, [flag])
        assert text in door.stdout, (flag, door.stdout)
        assert door.stderr == b"", door.stderr


def test_start_error_stays_on_the_sysops_terminal(binary):
    # The console's own screen goes when the door ends; the message must not.
    cwd = scratch()
    with Tmux([binary], cwd) as pane:
        screen = pane.wait_for("No configuration file given!")
        assert "Example: DOOR DOORCONF.CFG        (for local or remote use)" in screen, screen


def test_local_login_asks_on_the_sysops_screen(binary):
    cwd = scratch()
    with Tmux(faketime_prefix(FAKETIME) + [binary, "door.cfg", "local"], cwd) as pane:
        # The pane drops trailing blanks: the "? " shows with the echo.
        pane.wait_for("Please enter your full complete name?")
        pane.keys("mary smith", "Enter")
        pane.wait_for("Please enter your full complete name? mary smith")
        pane.wait_for("Do you want ANSI graphics (Y/N)?")
        pane.keys("n", "Enter")
        screen = pane.wait_for("(Local) MARY SMITH")
        rows = screen.split("\n")
        # Sharing is always there on Linux, so the node shows: "1 " then the speed.
        assert rows[23].startswith("1  (Local) MARY SMITH"), rows[23]
        assert "(NGR)" in rows[23] and "Timeleft :  500" in rows[23], rows[23]
        assert rows[24].startswith(" Portalsmith 4.0"), rows[24]
        assert "12:00" in rows[24], rows[24]


def test_headless_local_login_reads_stdin_lines(binary):
    # Without a terminal the questions go to stdout and the answers come as
    # lines on stdin; SIGTERM then ends the door with exit code 0.
    import select
    import signal
    import subprocess
    import time
    cwd = scratch()
    # No faketime here: the signal must reach the door itself.
    proc = subprocess.Popen([binary, "door.cfg", "LOCAL"],
                            cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
    try:
        proc.stdin.write(b"mary smith\ny\n")
        proc.stdin.flush()
        out = b""
        deadline = time.monotonic() + 15
        want = b"Please enter your full complete name? Do you want ANSI graphics (Y/N)? "
        while want not in out and time.monotonic() < deadline:
            ready, _, _ = select.select([proc.stdout], [], [], 0.2)
            if ready:
                out += os.read(proc.stdout.fileno(), 4096)
        assert want in out, out
        time.sleep(0.5)
        proc.send_signal(signal.SIGTERM)
        assert proc.wait(timeout=20) == 0
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


if __name__ == "__main__":
    run_tests([
        test_start_errors_reach_stderr_and_exit_0,
        test_short_configuration_names_the_missing_line,
        test_help_and_version_touch_nothing,
        test_start_error_stays_on_the_sysops_terminal,
        test_local_login_asks_on_the_sysops_screen,
        test_headless_local_login_reads_stdin_lines,
    ])
