"""The sysop's set-up mistakes, each as a board meets it: what the door says
on standard error (the board's log) and in its own log Clepsyra.err, and
that the caller sees only his own words ("Program Error # 52" stays on his
screen exactly) while the board's drop file stays as the board wrote it.

Faults caught: a failure only the caller is told of, a reason given as a
bare number ("error 75", "Error -9") where the system has words, a drop file
of another kind read field by wrong field and rewritten as that kind, a
mistyped keyword passed over without a word, configuration lines taken
silently, the sysop's diagnostics written onto a stdio caller's terminal."""

import os
import pty
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FAREWELL, PRESS, Door, faketime_prefix, read_file,  # noqa: E402
                     run_tests, scratch)

FAKETIME = "2027-01-15 12:00:00"
SETTINGS_LINES = 30


def settings(cwd, change):
    """Clepsyra.shr of the examples, with change(lines) applied."""
    lines = read_file(cwd, "Clepsyra.shr").split(b"\r\n")
    lines = change(lines)
    with open(os.path.join(cwd, "Clepsyra.shr"), "wb") as f:
        f.write(b"\r\n".join(lines))


def config_line5(cwd, text):
    lines = read_file(cwd, "door.cfg").split(b"\r\n")
    lines[4] = text
    with open(os.path.join(cwd, "door.cfg"), "wb") as f:
        f.write(b"\r\n".join(lines))


def no_settings(cwd):
    os.remove(os.path.join(cwd, "Clepsyra.shr"))


def settings_directory(cwd):
    no_settings(cwd)
    os.mkdir(os.path.join(cwd, "Clepsyra.shr"))


def four_line_config(cwd):
    lines = read_file(cwd, "door.cfg").split(b"\r\n")
    with open(os.path.join(cwd, "door.cfg"), "wb") as f:
        f.write(b"\r\n".join(lines[:4]) + b"\r\n")


def plain_file_device(cwd):
    with open(os.path.join(cwd, "line"), "wb") as f:
        f.write(b"not a line")


# A caller's run ends by itself in each case: a start error, a failure with
# "Program Error #", or the caller's hang-up at the opening screen.
# (name, prepare the directory, arguments, caller, what reaches standard error,
#  what the caller's screen holds, or None when he sees nothing)
CASES = [
    ("no settings file", no_settings, ["door.cfg"], "device",
     [b"opening Clepsyra.shr in the door directory: no such file (Program Error # 52)"],
     b"Program Error # 52 Program aborting..."),
    ("a short settings file", lambda d: settings(d, lambda l: l[:12]), ["door.cfg"], "device",
     [b"Clepsyra.shr has 12 lines, 30 needed (Program Error # 62)"],
     b"Program Error # 62 Program aborting..."),
    ("a settings file that is a directory", settings_directory, ["door.cfg"], "device",
     [b"Clepsyra.shr: Is a directory (Program Error # 75)"],
     b"Program Error # 75 Program aborting..."),
    ("a four-line configuration", four_line_config, ["door.cfg"], "device",
     [b"The configuration file has no line 5 (the time bank's event line"],
     b"Program Error # 62 Program aborting..."),
    ("DOOR.SYS under RBBS", None, ["door.cfg", "RBBS"], "device",
     [b"Drop file ( DOOR.SYS ) reads as a DOOR.SYS, not as the DORINFOx.DEF of the kind RBBS!"],
     None),
    ("DOOR.SYS under DOOR32", None, ["door.cfg", "DOOR32"], "device",
     [b"Drop file ( DOOR.SYS ) reads as a DOOR.SYS, not as the DOOR32.SYS of the kind DOOR32!"],
     None),
    ("DOOR.SYS under WILDCAT", None, ["door.cfg", "WILDCAT"], "device",
     [b"Drop file ( DOOR.SYS ) reads as a DOOR.SYS, not as the CALLINFO.BBS of the kind WILDCAT!"],
     None),
    ("a mistyped keyword", no_settings, ["door.cfg", "STDOI"], "device",
     [b"The command line's STDOI is no keyword; it is ignored (STDIO?)."],
     b"Program Error # 52 Program aborting..."),
    ("an event line that is no time", lambda d: config_line5(d, b"banana"), ["door.cfg"],
     "device",
     [b"The configuration file's line 5 ( banana ) is no event time and window"], PRESS),
    ("an event time past the day", lambda d: config_line5(d, b"25:99 30"), ["door.cfg"],
     "device",
     [b"line 5 ( 25:99 30 ) is no event time and window (\"HH:MM MM\", such as \"04:00 10\"): "
      b"read as 1599 minutes after midnight and a window of 30 minutes."], PRESS),
    ("a settings line without its number",
     lambda d: settings(d, lambda l: l[:4] + [b"abc Maximum deposit"] + l[5:]), ["door.cfg"],
     "device", [b"Clepsyra.shr line 5 ( abc Maximum deposit ) holds no number in its first 3 "
                b"characters: read as 0."], PRESS),
    ("SOCKET= of a descriptor not open", None, ["door.cfg", "SOCKET=9"], None,
     [b"The caller's socket ( 9 ) cannot be used: Bad file descriptor!"], None),
    ("DEVICE= missing", None, ["door.cfg", "DEVICE=/dev/clepsyra-none"], None,
     [b"The caller's line ( /dev/clepsyra-none ) does not exist!"], None),
    ("DEVICE= a plain file", plain_file_device, ["door.cfg", "DEVICE=line"], None,
     [b"The caller's line ( line ) is not a terminal!"], None),
]


def run_case(binary, name, prepare, args, caller, told, seen):
    cwd = scratch()
    if prepare is not None:
        prepare(cwd)
    drop_before = read_file(cwd, "DOOR.SYS")
    door = Door(binary, cwd, args, faketime=FAKETIME, caller=caller)
    try:
        if seen is not None:
            door.expect(seen, timeout=20)
        if seen == PRESS:
            door.hangup()
        code = door.wait(timeout=30)
    finally:
        door.close()
    assert code == 0, (name, code)
    for words in told:
        assert words in door.stderr, (name, words, door.stderr)
    log = read_file(cwd, "Clepsyra.err")
    for words in told:
        assert words in log, (name, words, log)
    # The sysop's words never reach the caller.
    assert b"Program Error # " not in door.stderr or b"(Program Error # " in door.stderr
    for words in told:
        assert words not in door.caller_output, (name, words)
    if seen is None:  # a start error: the door ends before its closing steps
        assert read_file(cwd, "DOOR.SYS") == drop_before, (name, "the drop file was rewritten")
    shutil.rmtree(cwd)


def test_each_mistake_reaches_the_sysop_in_words(binary):
    for case in CASES:
        run_case(binary, *case)


def test_a_stdio_callers_terminal_never_gets_the_sysops_words(binary):
    # WWIV's stdio doors: standard error is the caller's pseudo-terminal as
    # standard input and output are. The failure goes to the door's log; the
    # caller sees his "Program Error #" line alone.
    cwd = scratch()
    no_settings(cwd)
    master, slave = pty.openpty()
    command = faketime_prefix(FAKETIME) + [binary, "door.cfg", "STDIO"]
    proc = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True)
    os.close(slave)
    seen = b""
    try:
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
            if FAREWELL in seen:
                break
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    assert b"Program Error # 52 Program aborting..." in seen, seen
    assert b"Clepsyra.shr" not in seen, seen
    log = read_file(cwd, "Clepsyra.err")
    assert b"opening Clepsyra.shr in the door directory: no such file (Program Error # 52)" in log
    shutil.rmtree(cwd)


if __name__ == "__main__":
    run_tests([test_each_mistake_reaches_the_sysop_in_words,
               test_a_stdio_callers_terminal_never_gets_the_sysops_words])
