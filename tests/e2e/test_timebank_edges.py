"""Edge paths of the time bank through the real door: a full account file, a
caller who quits at once, an empty amount, a missing opening screen.

Faults these catch: a deposit taken from the caller's time although it could
not be stored (minutes lost); an account file written or created by a call
that changed nothing; an empty amount that does not count as 0; a missing
display file that stops the session.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import FAREWELL, MENU, PRESS, Door, drop_minutes, read_file, run_tests, scratch  # noqa: E402,E501

CLOCK = "2027-01-15 12:00:00"


def minutes_left(directory):
    return drop_minutes(os.path.join(directory, "DOOR.SYS"))


def record(name, balance):
    return (name.ljust(30) + b"01-14-2027" + b"09:00:00" +
            balance.to_bytes(2, "little") + bytes(6))


def full_file():
    header = b"DATABASE".ljust(30) + b"01-01-2027" + b"08:00:00" + (32767).to_bytes(2, "little")
    header += bytes(6)
    return header + b"".join(record(b"CALLER %d" % n, 1) for n in range(2, 32768))


def test_full_file_returns_the_deposit(binary):
    accounts = full_file()
    d = scratch({"Clepsyra.dat": accounts})
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"2")
        door.expect(b"Deposit ----> ")
        door.send(b"10\r")
        door.expect(MENU)
        door.send(b"1")
        door.expect(b"\x1b[2J\r\nThe Database is full, we can not open any more\r\n"
                    b"new accounts, your deposit time will be returned\r\n"
                    b"to you.... Press a key to continue\r\n")
        door.send(b" ")
        door.expect(b"Thank You for using .....")
        door.expect(FAREWELL)
        assert door.wait() == 0
    assert read_file(d, "Clepsyra.dat") == accounts
    assert minutes_left(d) == (3600, 60)


def test_quitting_at_once_changes_nothing(binary):
    d = scratch()
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"x9\r")  # ignored keys, and Enter alone shows the menu again
        door.expect(MENU)
        door.send(b"1")
        goodbye = door.expect(FAREWELL)
        assert door.wait() == 0
    assert goodbye.startswith(b"\x1b[") and b"\x1b[2J\r\n" in goodbye
    assert (b"Thank You for using .....\r\n \r\n \r\n \r\n"
            b"                 Advanced Clepsyra V1.0\r\n \r\n \r\n \r\n") in goodbye
    # The file is created with its header, and no account is added.
    accounts = read_file(d, "Clepsyra.dat")
    assert len(accounts) == 56 and accounts[48:50] == b"\x01\x00"
    assert minutes_left(d) == (3600, 60)


def test_enter_alone_is_a_deposit_of_nothing(binary):
    d = scratch()
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"2")
        door.expect(b"Deposit ----> ")
        door.send(b"\r")
        door.expect(MENU)
        door.send(b"1")
        door.expect(FAREWELL)
        assert door.wait() == 0
    accounts = read_file(d, "Clepsyra.dat")
    assert len(accounts) == 112
    assert accounts[56:86] == b"JOHN CALLER".ljust(30)
    assert accounts[104:112] == b"\x00\x00\x14\x00\x00\x00\x00\x00"  # Balance 0, hour's 20
    assert minutes_left(d) == (3600, 60)


def test_event_window_closes_withdrawals(binary):
    # door.cfg announces an event at 04:00 with a 30-minute window.
    for clock, shown in (("2027-01-15 03:45:00", b" 0  "), ("2027-01-15 03:20:00", b" 10 "),
                         ("2027-01-15 04:00:00", b" 10 ")):
        d = scratch()
        with Door(binary, d, ["door.cfg"], faketime=clock) as door:
            door.expect(PRESS)
            door.send(b" ")
            door.expect(b"Maximum Withdrawl        " + shown)
            door.expect(MENU)
            door.send(b"1")
            door.expect(FAREWELL)
            assert door.wait() == 0, clock


def test_configuration_without_event_line(binary):
    d = scratch({"door.cfg": b"DOOR.SYS\r\nWater Clock BBS\r\nSam\r\nKeeper\r\n"})
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(b"Program Error # 62 Program aborting...\r\n")
        assert door.wait() == 0
    assert not os.path.exists(os.path.join(d, "Clepsyra.dat"))
    assert minutes_left(d) == (3600, 60)


def test_hang_up_after_a_deposit_keeps_the_minutes(binary):
    # A deposit lives in memory until the caller quits: a dropped line takes
    # nothing from his time and writes no account.
    d = scratch()
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"2")
        door.expect(b"Deposit ----> ")
        door.send(b"10\r")
        door.expect(b"Time In Account           10 ")
        door.expect(MENU)
        door.hangup()
        assert door.wait() == 0
    assert len(read_file(d, "Clepsyra.dat")) == 56
    assert minutes_left(d) == (3600, 60)


def test_missing_opening_screen(binary):
    d = scratch()
    for name in ("clpsyr1", "clpsyr1G"):
        os.remove(os.path.join(d, name))
    with Door(binary, d, ["door.cfg"], faketime=CLOCK) as door:
        door.expect(b"File not found - Please report to sysop!")
        door.expect(PRESS)
        door.send(b" ")
        door.expect(MENU)
        door.send(b"1")
        door.expect(FAREWELL)
        assert door.wait() == 0
        assert door.caller_output.count(b"File not found") == 1


if __name__ == "__main__":
    run_tests([
        test_full_file_returns_the_deposit,
        test_quitting_at_once_changes_nothing,
        test_enter_alone_is_a_deposit_of_nothing,
        test_event_window_closes_withdrawals,
        test_configuration_without_event_line,
        test_hang_up_after_a_deposit_keeps_the_minutes,
        test_missing_opening_screen,
    ])
