"""The sysop's keys at the console of a running door, with the caller on a
pseudo-terminal: F10 opens a chat that the caller sees with the start time and
the greeting, each side's typing reaches the caller in its own colour, the
local ESC ends the chat and the interrupted prompt comes back; F8 sends the
caller back to the board and the door exits 0.

Faults caught: sysop keys that never reach the door through the console's
key decoder, a chat whose typing the caller does not see (or sees in the
wrong colours), a chat that cannot be left or loses the prompt it
interrupted, a return to the board that hangs or exits non-zero."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, run_tests, scratch  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"
F5 = b"\x1b[15~"
F8 = b"\x1b[19~"
F10 = b"\x1b[21~"
PRESS = b"\x1b[1;33;40m                         Press [\x1b[1;31;40mANY KEY\x1b[1;33;40m] to continue:"


def start(binary, env=None):
    door = Door(binary, scratch(), ["door.cfg", "DOORSYS"], faketime=FAKETIME, console=True,
                env=env)
    door.expect(PRESS)
    return door


def test_chat_from_the_console(binary):
    with start(binary) as door:
        door.send(F10, source="console")
        door.expect(b"\r\n\r\n\r\n\x1b[1;37;40mSysop started chat at 12:00\r\n\r\n"
                    b"\x1b[1;32;40mHello, JOHN CALLER. This is Sam Keeper. ")
        door.send(b"hi")
        # The caller's keys in the input colour (light cyan), each with its colour.
        door.expect(b"\x1b[1;36;40mh\x1b[1;36;40mi")
        door.send(b"yo", source="console")
        door.expect(b"\x1b[1;32;40my\x1b[1;32;40mo")
        door.send(b"\r")
        door.expect(b"\r\n")
        door.send(b"\x1b", source="console")  # a lone ESC ends the chat
        door.expect(b"\r\n\r\n\r\n\x1b[1;37;40mSysop ended chat at 12:0")
        # The interrupted input shows its own (empty) prompt again in its colour.
        door.expect(b"\r\n\r\n\r\n\x1b[1;33;40m\x1b[1;36;40m\x1b[1;36;40m")
        door.send(b" ")  # the prompt takes one key again, and the menu follows
        door.expect(b"Please Select Option")
        door.send(b"1")
        assert door.wait(timeout=20) == 0


def test_exit_to_the_shell_and_back(binary):
    # The sysop's shell ends at once; the caller is told before and after, and
    # the screen save file is gone again.
    with start(binary, env={"SHELL": "/bin/true"}) as door:
        door.send(F5, source="console")
        door.expect(b"\r\n\r\n\x1b[1;36;40mSysop has exited to DOS, please wait...\r\n")
        door.expect(b"\r\n\r\n\x1b[1;36;40mThank you for waiting!\r\n")
        assert not os.path.exists(os.path.join(door.cwd, "QK40.BSV"))
        door.send(b" ")
        door.expect(b"Please Select Option")
        door.send(b"1")
        assert door.wait(timeout=20) == 0


def test_return_to_the_board(binary):
    with start(binary) as door:
        door.send(F8, source="console")
        door.expect(b"\r\n\r\n\r\n\x1b[1;31;40mSysop requested you return to PCBoard...\a\r\n")
        assert door.wait(timeout=20) == 0


if __name__ == "__main__":
    run_tests([test_chat_from_the_console, test_exit_to_the_shell_and_back,
               test_return_to_the_board])
