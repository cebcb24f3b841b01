"""The sysop's screen as tmux shows it, with the caller on a pseudo-terminal.

Faults caught: status lines in the wrong rows, columns or with the wrong text;
code page 437 box characters shown as raw bytes instead of box drawing; a chat
whose minutes are not given back to the caller (the drop file would carry the
chat's length as lost time); a shell exit that does not bring the door's
screen back as it was, or leaves the screen save file behind; a return to the
board that does not write the drop file."""

import os
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SettableClock, Tmux, _open_pty, drop_minutes, faketime_prefix, read_file, run_tests, scratch  # noqa: E402,E501

PRESS = b"] to continue:"
MENU = b"Please Select Option"


def placed(width, *pieces):
    """A screen row from (column, text) pieces, as capture-pane prints it
    (trailing blanks dropped)."""
    row = [" "] * width
    for column, text in pieces:
        for i, ch in enumerate(text):
            row[column - 1 + i] = ch
    return "".join(row).rstrip()


def test_local_status_lines_and_boxes(binary):
    d = scratch()
    command = faketime_prefix("2027-01-15 12:00:00") + [binary, "door.cfg", "LOCAL"]
    with Tmux(command, d) as tmux:
        tmux.wait_for("full complete name?")
        tmux.keys("John Smith", "Enter")
        tmux.wait_for("ANSI graphics")
        tmux.keys("y", "Enter")
        screen = tmux.wait_for("continue:")
        rows = screen.split("\n")
        assert rows[23] == placed(80, (1, "1 "), (3, " (Local) JOHN SMITH"), (40, "(BA)"),
                                  (46, "(GR)"), (62, "Timeleft :  500")), rows[23]
        assert rows[24] == placed(80, (1, " Portalsmith 4.0"), (30, "Advanced Clepsyra 1.0"),
                                  (68, "12:00"), (74, "12:00")), rows[24]
        # The ANSI opening screen draws its frame with code page 437 201, 205, 187.
        assert "\u2554\u2550\u2550" in screen and "\u2557" in screen, screen
        tmux.keys(" ")
        tmux.wait_for("Please Select Option")
        tmux.keys("1")


class Call:
    """A DOOR.SYS call: the door in tmux (the sysop's console), the caller on
    a pseudo-terminal, the wall clock set by the test."""

    def __init__(self, binary, shell="/bin/sh"):
        self.dir = scratch()
        self.clock = SettableClock(self.dir, "2027-01-15 12:00:00")
        self.master, self.slave, name = _open_pty()
        command = self.clock.prefix() + ["SHELL=" + shell, binary, "door.cfg", "DOORSYS",
                                         "DEVICE=" + name]
        self.tmux = Tmux(command, self.dir)
        self.received = b""

    def expect(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while text not in self.received:
            if time.monotonic() > deadline:
                raise AssertionError("caller expected %r; got %r" % (text, self.received[-600:]))
            if select.select([self.master], [], [], 0.1)[0]:
                try:
                    self.received += os.read(self.master, 65536)
                except OSError:
                    time.sleep(0.1)
        at = self.received.index(text) + len(text)
        seen, self.received = self.received[:at], self.received[at:]
        return seen

    def send(self, data):
        os.write(self.master, data)

    def close(self):
        self.tmux.close()
        for fd in (self.master, self.slave):
            os.close(fd)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def door_sys_minutes(directory):
    return drop_minutes(os.path.join(directory, "DOOR.SYS"))


def wait_for_file_change(directory, name, before, timeout=15):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if read_file(directory, name) != before:
            return
        time.sleep(0.1)
    raise AssertionError("%s was not rewritten" % name)


def test_chat_minutes_are_given_back(binary):
    with Call(binary) as call:
        original = read_file(call.dir, "DOOR.SYS")
        call.expect(PRESS)
        call.send(b" ")
        call.expect(MENU)
        call.tmux.keys("F10")
        call.expect(b"Sysop started chat at 12:00")
        call.send(b"hi")
        call.expect(b"i")
        call.tmux.keys("y", "o")
        call.expect(b"o")
        # The chat lasts 3 minutes 10 seconds by the wall clock: 3 whole minutes back.
        call.clock.set("2027-01-15 12:03:10")
        time.sleep(0.3)
        call.tmux.keys("Escape")
        call.expect(b"Sysop ended chat at 12:03")
        call.send(b"1")
        call.expect(b"Please Wait as PCBoard Reloads")
        wait_for_file_change(call.dir, "DOOR.SYS", original)
        # 60 minutes at 12:00, 3 minutes 10 seconds gone, 3 given back.
        assert door_sys_minutes(call.dir) == (3600, 60), door_sys_minutes(call.dir)


def test_shell_exit_brings_the_screen_back(binary):
    d_script = scratch(examples=False)
    shell = os.path.join(d_script, "sysop-shell")
    with open(shell, "w") as f:
        # Keeps a copy of the screen save file the door wrote, then is the
        # sysop's interactive shell.
        f.write("#!/bin/sh\ncp QK40.BSV saved.bsv && echo SAVE-COPIED\nexec /bin/sh -i\n")
    os.chmod(shell, 0o755)
    with Call(binary, shell=shell) as call:
        call.expect(PRESS)
        call.send(b" ")
        call.expect(MENU)
        time.sleep(0.5)
        call.tmux.keys("F5")
        call.expect(b"Sysop has exited to DOS, please wait...")
        call.tmux.keys("echo SHELL-IS-HERE", "Enter")
        call.tmux.wait_for("SHELL-IS-HERE")
        # The terminal echoes the typed line before a slow shell has run its
        # copy: the script's own word says the copy is there.
        call.tmux.wait_for("SAVE-COPIED")
        saved = read_file(call.dir, "saved.bsv")
        assert saved[:7] == b"\xfd\x00\xb8\x00\x00\xa0\x0f" and len(saved) == 4007
        call.tmux.keys("exit", "Enter")
        call.expect(b"Thank you for waiting!")
        time.sleep(0.5)
        screen = call.tmux.screen().split("\n")
        assert not os.path.exists(os.path.join(call.dir, "QK40.BSV"))
        # Every row above the two line ends and the message written after the
        # return is exactly as it was saved.
        for row in range(20):
            cells = saved[7 + row * 160:7 + (row + 1) * 160:2]
            expected = cells.decode("cp437").rstrip()
            assert screen[row] == expected, (row, screen[row], expected)
        call.send(b"1")
        call.expect(b"Please Wait as PCBoard Reloads")


def test_return_to_the_board_writes_the_drop_file(binary):
    with Call(binary) as call:
        original = read_file(call.dir, "DOOR.SYS")
        call.expect(PRESS)
        call.send(b" ")
        call.expect(MENU)
        call.tmux.keys("F8")
        call.expect(b"Sysop requested you return to PCBoard...")
        wait_for_file_change(call.dir, "DOOR.SYS", original)
        assert door_sys_minutes(call.dir) == (3600, 60)


if __name__ == "__main__":
    run_tests([test_local_status_lines_and_boxes, test_chat_minutes_are_given_back,
               test_shell_exit_brings_the_screen_back,
               test_return_to_the_board_writes_the_drop_file])
