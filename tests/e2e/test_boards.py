"""The door as today's Linux boards start it, with the files they write.

- DORINFO1.DEF with graphics 2 (ENiGMA½ writes 2 for every caller): the
  caller gets byte for byte what a graphics-1 caller gets (the ANSI opening
  screen, the full-screen menu in its places and colours), and the file gets
  its 2 back.
- DOOR32.SYS as WWIV 5 on Linux writes it (comm type 0, LF line ends, line 9
  in seconds), the caller on the pseudo-terminal WWIV pumps, BOARD=WWIV.
- DOOR32.SYS as IcyBoard writes it (comm type 0, handle 0), the caller on
  pipes, BOARD=ICYBOARD.
- The same boards known without BOARD= from DOOR32.SYS line 4 (WWIV, Envy),
  the goodbye naming each.

Faults caught: an ANSI caller of a DORINFO board shown empty boxes and every
text dumped unplaced (graphics 2 not taken as ANSI), or the file written back
with a 1; WWIV's seconds read as minutes (a caller given 59 hours) or written
back as minutes; a WWIV or IcyBoard caller who gets nothing because comm type
0 was taken for a local sysop; the sysop console drawn on WWIV's
pseudo-terminal, which is the caller's."""

import os
import shutil
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FAREWELL, MENU, PRESS, Door, account_records,  # noqa: E402
                     deposit_and_quit, farewell, read_file, run_tests, scratch)

FAKETIME = "2027-01-15 12:00:00"


def config(drop_file):
    return "\r\n".join([drop_file, "Water Clock BBS", "Sam", "Keeper", "04:00 30", ""])


def crlf(lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def in_scratch(files, run):
    """Runs run(directory) on a fresh door directory holding `files` and
    removes the directory afterwards, whatever happened."""
    d = scratch(files)
    try:
        return run(d)
    finally:
        shutil.rmtree(d)


# -- DORINFO graphics 2 is ANSI ------------------------------------------------

def dorinfo(graphics):
    return crlf(["WATER CLOCK BBS", "SAM", "KEEPER", "COM1", "38400", "0", "JOHN", "CALLER",
                 "Springfield", graphics, "10", "60", "-1"])


def dorinfo_call(binary, graphics):
    """One call on a DORINFO1.DEF with this graphics line: the opening screen,
    a deposit, the limits screen, quit. Gives what the caller received and the
    file written back."""
    def run(d):
        with Door(binary, d, ["door.cfg"], faketime=FAKETIME) as door:
            door.expect(PRESS)
            door.send(b" ")
            door.expect(MENU)
            door.send(b"4")
            door.expect(b"Press Any Key To Continue ")
            door.send(b" ")
            door.expect(MENU)
            door.send(b"2")
            door.expect(b"Deposit ----> ")
            door.send(b"10\r")
            door.expect(MENU)
            door.send(b"1")
            door.expect(FAREWELL)
            assert door.wait() == 0, door.stderr
            return door.caller_output, read_file(d, "DORINFO1.DEF")
    return in_scratch({"DORINFO1.DEF": dorinfo(graphics), "door.cfg": config("DORINFO1.DEF")}, run)


def test_dorinfo_graphics_2_gets_what_graphics_1_gets(binary):
    ansi, ansi_file = dorinfo_call(binary, "1")
    avt, avt_file = dorinfo_call(binary, "2")
    assert avt == ansi, "graphics 2 differs from graphics 1 at byte %d" % next(
        i for i in range(min(len(avt), len(ansi)) + 1) if avt[i:i + 1] != ansi[i:i + 1])
    # It is the ANSI call indeed: the G opening screen, the menu's boxes placed.
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "examples", "clpsyr1G"),
              "rb") as f:
        opening = f.read()
    assert b"\x1b[2;5f\xc9" in avt, "the full-screen menu in its place"
    assert b"\x1b[1;" in avt, "colour"
    assert opening.split(b"\r\n")[0].split(b"@")[0] in avt, "the ANSI opening screen"
    for graphics, written in (("1", ansi_file), ("2", avt_file)):
        expected = crlf(["WATER CLOCK BBS", "SAM", "KEEPER", "COM1", "38400", " 0 ", "JOHN",
                         "CALLER", "Springfield".ljust(24), " %s " % graphics, " 10 ", " 50 ",
                         "-1"])
        assert written == expected, (graphics, written, expected)


# -- WWIV 5 and IcyBoard: DOOR32.SYS with comm type 0 ---------------------------

# bbs/dropfile.cpp, CreateDoor32SysDropFile: LF line ends on Linux, comm type
# 0, WWIV's own socket number, 60 x the minutes left on line 9.
WWIV_DOOR32 = b"0\n7\n38400\nWWIV 5.9.0.3633\n12\nJohn Caller\nJCALLER\n30\n3600\n1\n2\n"
# doors/door32_sys.rs, create_door32_sys: CR LF, comm type 0, handle 0, 57600.
ICY_DOOR32 = crlf(["0", "0", "57600", "Icy Board 0.2.0", "3", "John Caller", "jcaller", "10",
                   "60", "1", "1"])


def board_call(binary, drop_file, board, caller, setup=None, goodbye=FAREWELL):
    def run(d):
        if setup:
            setup(d)
        args = ["door.cfg"] + (["BOARD=" + board] if board else [])
        with Door(binary, d, args, faketime=FAKETIME, caller=caller, extra_args=False) as door:
            deposit_and_quit(door, 10, goodbye)
            return door.caller_output, read_file(d, "door32.sys")
    return in_scratch({"door32.sys": drop_file, "door.cfg": config("DOOR32.SYS")}, run)


def wwiv_user_list(d):
    """WWIV's chain.txt beside its DOOR32.SYS, naming its data directory, and
    a user.lst there whose record 12 is the caller's (WWIV moves the minutes
    through it; test_wwiv_minutes checks its bytes)."""
    os.makedirs(os.path.join(d, "data"))
    with open(os.path.join(d, "data", "user.lst"), "wb") as f:
        f.write(bytes(12 * 1024) + b"JCALLER".ljust(31, b"\0") + b"John Caller".ljust(993, b"\0"))
    chain = ["12", "JCALLER", "John Caller"] + ["0"] * 14 + [os.path.join(d, "data")]
    with open(os.path.join(d, "chain.txt"), "w") as f:
        f.write("".join(line + "\n" for line in chain))


def test_wwiv_door32_on_its_pseudo_terminal(binary):
    received, written = board_call(binary, WWIV_DOOR32, "WWIV", "stdio", setup=wwiv_user_list,
                                    goodbye=farewell(b"WWIV"))
    assert b"\x1b[?1049h" not in received, "the sysop console took the caller's line"
    assert b"Time Remaining            60" in received, "3600 seconds are 60 minutes"
    assert written == WWIV_DOOR32.replace(b"\n3600\n", b"\n3000\n"), written


# Envy/Door.cpp, createDropfiles: CR LF, comm type 0 with Envy's socket on
# line 2, the door on a pseudo-terminal Envy pumps.
ENVY_DOOR32 = crlf(["0", "9", "38400", "Envy 0.1-3f2c1aa", "3", "John Caller", "jcaller", "10",
                    "60", "1", "1"])


def test_boards_known_by_their_door32_alone(binary):
    """No BOARD=: line 4 names WWIV and Envy, whose callers are on the
    pseudo-terminal (never the sysop console) and whose minutes are WWIV's
    seconds, and the goodbye names the board."""
    received, written = board_call(binary, WWIV_DOOR32, None, "stdio", setup=wwiv_user_list,
                                   goodbye=farewell(b"WWIV"))
    assert b"\x1b[?1049h" not in received, "the sysop console took the caller's line"
    assert b"Time Remaining            60" in received, "3600 seconds are 60 minutes"
    assert written == WWIV_DOOR32.replace(b"\n3600\n", b"\n3000\n"), written
    received, written = board_call(binary, ENVY_DOOR32, None, "stdio", goodbye=farewell(b"Envy"))
    assert b"\x1b[?1049h" not in received, "the sysop console took the caller's line"
    assert b"Time Remaining            60" in received
    assert written == ENVY_DOOR32.replace(b"\r\n60\r\n", b"\r\n50\r\n"), written


def test_icyboard_door32_on_pipes(binary):
    received, written = board_call(binary, ICY_DOOR32, "ICYBOARD", "pipes",
                                    goodbye=farewell(b"IcyBoard"))
    assert b"Time Remaining            60" in received
    assert written == ICY_DOOR32.replace(b"\r\n60\r\n", b"\r\n50\r\n"), written


def test_icyboard_caller_gone_ends_the_door(binary):
    # IcyBoard closes the door's stdin when its caller is gone.
    def run(d):
        with Door(binary, d, ["door.cfg", "BOARD=ICYBOARD"], faketime=FAKETIME, caller="pipes",
                  extra_args=False) as door:
            door.expect(PRESS)
            door.hangup()
            assert door.wait(timeout=20) == 0
        return read_file(d, "door32.sys")
    written = in_scratch({"door32.sys": ICY_DOOR32, "door.cfg": config("DOOR32.SYS")}, run)
    assert written == ICY_DOOR32, written


# -- CONNECT=: the board listens, the door connects ----------------------------

# core/dropfile.js, getDoorSysBuffer: the fixed 256 minutes (15360 seconds)
# ENiGMA½ writes for every caller, CR LF line ends.
ENIGMA_DOOR_SYS = [
    "COM1:", "57600", "8", "1", "57600", "Y", "Y", "Y", "Y", "John Caller", "Anywhere",
    "123-456-7890", "123-456-7890", "NOPE", "10", "5", "01/15/27", "15360", "256", "GR", "25", "N",
    "1,2,3,4,5,6,7", "1", "01/01/99", "3", "Z", "0", "0", "0", "999999", "01/01/90", "X:\\MAIN\\",
    "X:\\GEN\\", "sysop", "jcaller", "00:05", "Y", "Y", "Y", "7", "256", "07/07/90", "11:58",
    "11:58", "9999", "0", "0", "0", "None", "0", "0"]


class Board:
    """A board that listens for its door on this machine and is the caller's
    side of the connection (ENiGMA½'s socket doors, WWIV's listen sockets)."""

    def __init__(self, path=None):
        if path is None:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))
            self.address = str(self.listener.getsockname()[1])
        else:
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(path)
            self.address = path
        self.listener.listen(1)
        self.listener.settimeout(15)
        self.conn = None

    def take(self, door):
        """Accepts the door's connection and makes it the caller's line."""
        self.conn, _ = self.listener.accept()
        door.caller_fd = self.conn.fileno()

    def close(self, door=None):
        if door is not None:
            door.caller_fd = None
        for s in (self.conn, self.listener):
            if s is not None:
                s.close()
        self.conn = None


def connect_call(binary, files, args, play, setup=None):
    """Starts the door with `args` in a door directory holding `files` and
    a Board listening at the address that play(door, board, directory) uses."""
    def run(d):
        if setup:
            setup(d)
        board = Board(os.path.join(d, "wwivexec.sock") if "unix" in args else None)
        argv = ["door.cfg"] + [a.replace("{port}", board.address) for a in args if a != "unix"]
        try:
            with Door(binary, d, argv, faketime=FAKETIME, caller=None) as door:
                board.take(door)
                result = play(door, board, d)
                board.close(door)
                return result
        finally:
            board.close()
    return in_scratch(files, run)


def test_connect_to_a_socket_door_of_enigma(binary):
    files = {"DOOR.SYS": crlf(ENIGMA_DOOR_SYS), "door.cfg": config("DOOR.SYS")}

    def play(door, board, d):
        deposit_and_quit(door, 10)
        return door.caller_output, read_file(d, "DOOR.SYS")
    received, written = connect_call(binary, files, ["CONNECT={port}"], play)
    # ENiGMA½ keeps the caller's telnet to itself: not one telnet command here.
    assert b"\xff" not in received, received
    # The door's DOOR.SYS: 10 minutes fewer in lines 18 and 19, its 31 lines in
    # their printed form, ENiGMA½'s lines after them as they were.
    expected = crlf(["COM1:", " 57600 ", " 8 ", " 1 ", "57600", "Y", "Y", "Y", "Y", "John Caller",
                     "Anywhere".ljust(24), "123-456-7890 ", "123-456-7890 ", "NOPE".ljust(12),
                     " 10 ", " 5 ", "01/15/27".ljust(20), " 14760 ", " 246 ", "GR", " 25 ", "N",
                     "1,2,3,4,5,6,7".ljust(50), " 1 ", "01/01/99  ", " 3 ", "Z    ", " 0 ", " 0 ",
                     " 0 ", " 999999 "] + ENIGMA_DOOR_SYS[31:])
    assert written == expected, (written, expected)


def test_connect_to_a_unix_socket_of_wwiv_and_hang_up(binary):
    files = {"door32.sys": WWIV_DOOR32, "door.cfg": config("DOOR32.SYS")}

    def play(door, board, d):
        door.expect(PRESS)
        board.close(door)  # the caller is gone: WWIV closes its end
        assert door.wait(timeout=20) == 0
        return read_file(d, "door32.sys"), account_records(read_file(d, "Clepsyra.dat"))
    written, accounts = connect_call(binary, files, ["BOARD=WWIV", "CONNECT={port}", "unix"], play)
    assert written == WWIV_DOOR32, written
    assert len(accounts) == 1, "a hang-up writes no account, only the new file's header"


def test_connect_with_telnet(binary):
    files = {"door32.sys": WWIV_DOOR32, "door.cfg": config("DOOR32.SYS")}

    def play(door, board, d):
        door.expect(PRESS)
        board.conn.sendall(b"\xff\xfb\x1f")  # IAC WILL NAWS: the door refuses it
        door.expect(b"\xff\xfe\x1f")
        board.conn.sendall(b"\xff\xf1 ")  # IAC NOP, then the key
        door.expect(MENU)
        door.send(b"1")
        door.expect(farewell(b"WWIV"))
        assert door.wait() == 0, door.stderr
    connect_call(binary, files, ["BOARD=WWIV", "CONNECT=telnet:127.0.0.1:{port}"], play,
                 setup=wwiv_user_list)


def test_connect_refused_or_bad_is_a_start_error(binary):
    files = {"door32.sys": WWIV_DOOR32, "door.cfg": config("DOOR32.SYS")}
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()  # nobody listens there now
    cases = [("CONNECT=%d" % port,
              b"Could not connect to ( 127.0.0.1:%d ): Connection refused!" % port),
             ("CONNECT=10.0.0.1:23", b"Bad address ( CONNECT=10.0.0.1:23 ): a loopback host "
              b"expected (127.0.0.1, localhost or [::1])!")]
    for arg, message in cases:
        def run(d):
            door = Door(binary, d, ["door.cfg", "BOARD=WWIV", arg], caller=None)
            try:
                assert door.wait(timeout=20) == 0, (arg, door.proc.returncode, door.stderr)
            finally:
                door.close()
            assert message in door.stderr, door.stderr
            assert read_file(d, "door32.sys") == WWIV_DOOR32
        in_scratch(files, run)


if __name__ == "__main__":
    run_tests([test_dorinfo_graphics_2_gets_what_graphics_1_gets,
               test_wwiv_door32_on_its_pseudo_terminal, test_boards_known_by_their_door32_alone,
               test_icyboard_door32_on_pipes,
               test_icyboard_caller_gone_ends_the_door, test_connect_to_a_socket_door_of_enigma,
               test_connect_to_a_unix_socket_of_wwiv_and_hang_up, test_connect_with_telnet,
               test_connect_refused_or_bad_is_a_start_error])
