"""A caller without ANSI (DOOR.SYS graphics "NG") through whole calls of the
real door, every way a call ends: quit after every screen, hang-up, time up,
the inactivity limit, the sysop's send-back and his chat, and the refusals. Every byte the
caller receives is looked at: not one escape sequence may be among them (his
terminal shows it as junk, a screen reader reads it out); the form feed is
his clear screen.

Faults these catch: the colour reset after an amount (ESC[0;37;40m), the
clear-screen sequence (ESC[2J) of the limits screen, a refusal notice or the
goodbye, and any colour of the kit's messages sent to a caller who cannot
show it.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import FAREWELL, MENU, PRESS, Door, read_file, run_tests, scratch  # noqa: E402

CLOCK = "2027-01-15 12:00:00"
# The clock runs 60 times fast: the 300-second inactivity limit is 5 s.
FAST_CLOCK = "2027-01-15 12:00:00 x60"
F8 = b"\x1b[19~"
F10 = b"\x1b[21~"


def plain_door_dir(files=None, minutes=60, name=None):
    """A door directory whose DOOR.SYS is a caller without ANSI."""
    d = scratch(files)
    lines = read_file(d, "DOOR.SYS").split(b"\r\n")
    lines[19] = b"NG"
    lines[17] = b"%d" % (minutes * 60)
    lines[18] = b"%d" % minutes
    if name is not None:
        lines[9] = name
    with open(os.path.join(d, "DOOR.SYS"), "wb") as f:
        f.write(b"\r\n".join(lines))
    return d


def full_account_file():
    def record(name, balance):
        return name.ljust(30) + b"01-14-2027" + b"09:00:00" + balance.to_bytes(2, "little") + bytes(6)
    header = b"DATABASE".ljust(30) + b"01-01-2027" + b"08:00:00" + (32767).to_bytes(2, "little")
    return header + bytes(6) + b"".join(record(b"CALLER %d" % n, 1) for n in range(2, 32768))


def opening(door):
    door.expect(PRESS)
    door.send(b" ")
    door.expect(MENU)


def quit_after_every_screen(door):
    opening(door)
    door.send(b"2")
    door.expect(b"Deposit -->")
    door.send(b"5\r")
    door.expect(MENU)
    door.send(b"3")
    door.expect(b"Withdraw --->")
    door.send(b"99\r")
    door.expect(b"Press Any Key To Continue")
    door.send(b" ")
    door.expect(MENU)
    door.send(b"4")
    door.expect(PRESS)
    door.send(b" ")
    door.expect(MENU)
    door.send(b"1")
    door.expect(FAREWELL)


def hang_up_at_the_menu(door):
    opening(door)
    door.hangup()


def hang_up_at_the_amount(door):
    opening(door)
    door.send(b"2")
    door.expect(b"Deposit -->")
    door.send(b"1")
    door.hangup()


def wait_for(text):
    def call(door):
        opening(door)
        door.expect(text, timeout=30)
    return call


def sysop_sends_back(door):
    opening(door)
    door.send(F8, source="console")
    door.expect(b"Sysop requested you return")


def chat_then_quit(door):
    opening(door)
    door.send(F10, source="console")
    door.expect(b"Sysop started chat at")
    door.send(b"hi")
    door.expect(b"hi")
    door.send(b"yo\r", source="console")
    door.expect(b"yo")
    door.send(b"\x1b", source="console")  # a lone ESC ends the chat
    door.expect(b"Sysop ended chat at")
    door.send(b"1")  # the menu's choice, whose wait the chat interrupted
    door.expect(FAREWELL)


def full_database(door):
    opening(door)
    door.send(b"2")
    door.expect(b"Deposit -->")
    door.send(b"10\r")
    door.expect(MENU)
    door.send(b"1")
    door.expect(b"The Database is full")
    door.send(b" ")
    door.expect(FAREWELL)


def told(text):
    def call(door):
        door.expect(text)
    return call


# name, clock, files, minutes, caller's name, console, the call
CALLS = [
    ("quit after every screen", CLOCK, None, 60, None, False, quit_after_every_screen),
    ("hang-up at the menu", CLOCK, None, 60, None, False, hang_up_at_the_menu),
    ("hang-up at the amount", CLOCK, None, 60, None, False, hang_up_at_the_amount),
    ("time up at the menu", FAST_CLOCK, None, 2, None, False,
     wait_for(b"Sorry, but your time is up!")),
    ("the inactivity limit", FAST_CLOCK, None, 60, None, False,
     wait_for(b"Sorry, but your keyboard time has expired!")),
    ("the sysop's send-back", CLOCK, None, 60, None, True, sysop_sends_back),
    ("the sysop's chat, then quit", CLOCK, None, 60, None, True, chat_then_quit),
    ("no time at start", CLOCK, None, 0, None, False, told(b"Sorry, but your time is up!")),
    ("the maintenance lock", CLOCK, {"Lockfile.dat": b""}, 60, None, False,
     told(b"Returning to BBS.....")),
    ("the database is full", CLOCK, {"Clepsyra.dat": full_account_file()}, 60, None, False,
     full_database),
    ("a damaged account file", CLOCK, {"Clepsyra.dat": b"DAMAGED"}, 60, None, False,
     told(b"damaged")),
    ("no name in the drop file", CLOCK, None, 60, b"", False,
     told(b"The BBS gave this door no name for you")),
]


def test_no_escape_byte_on_any_way_out(binary):
    failures = []
    for name, clock, files, minutes, caller, console, call in CALLS:
        d = plain_door_dir(files, minutes, caller)
        with Door(binary, d, ["door.cfg"], faketime=clock, console=console) as door:
            try:
                call(door)
                door.wait(timeout=60)
            except AssertionError as e:
                failures.append((name, "the call went wrong", str(e)[:600]))
                continue
            out = door.caller_output
        if not out:
            failures.append((name, "the caller got nothing"))
        at = out.find(b"\x1b")
        if at >= 0:
            failures.append((name, out[max(0, at - 80):at + 20]))
        print("     %s: %d bytes, %s" % (name, len(out), "an ESC" if at >= 0 else "no ESC"))
    assert not failures, failures


def test_an_ansi_caller_still_gets_his_sequences(binary):
    # The same call as "quit after every screen" with graphics GR: the
    # sequences are all there (their bytes are checked by test_timebank).
    d = scratch()
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        opening(door)
        door.send(b"4")
        door.expect(b"Press Any Key To Continue")
        door.send(b" ")
        door.expect(MENU)
        door.send(b"1")
        door.expect(FAREWELL)
        door.wait()
        out = door.caller_output
    for sequence in (b"\x1b[2J", b"\x1b[16;62f", b"\x1b[0;37;40m"):
        assert sequence in out, sequence


if __name__ == "__main__":
    run_tests([test_no_escape_byte_on_any_way_out, test_an_ansi_caller_still_gets_his_sequences])
