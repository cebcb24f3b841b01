"""The time bank as a caller uses it, through the real door on a pseudo-terminal
with the clock set by faketime; the account file and the drop file are checked
byte by byte afterwards.

Faults these catch: minutes lost or doubled between the account and the
caller's time; an account record written at the wrong place or with wrong
bytes (so other nodes or later calls read garbage); menus that differ from what
callers are used to; a maintenance lock, a missing settings file or a damaged
account file that still lets the door write; several nodes saving new
accounts at once overwriting one another.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FAREWELL, MENU, PRESS, Door, account_records, drop_minutes,  # noqa: E402
                     read_file, run_tests, scratch)

DAY = "2027-01-15"
SESSION_TIME = re.compile(rb"12:0[0-9]:[0-5][0-9]")


def door_sys(directory, name="DOOR.SYS"):
    return read_file(directory, name).split(b"\r\n")


def minutes_left(directory, name="DOOR.SYS"):
    return drop_minutes(os.path.join(directory, name))


def with_door_sys_line(directory, index, value):
    lines = door_sys(directory)
    lines[index] = value
    with open(os.path.join(directory, "DOOR.SYS"), "wb") as f:
        f.write(b"\r\n".join(lines))


def run_call(binary, directory, clock, keys, args=("door.cfg",)):
    """One call: the press-a-key prompt, then each (expected, answer) pair,
    then quit; returns everything the caller received."""
    with Door(binary, directory, list(args), faketime=clock) as door:
        door.expect(PRESS)
        door.send(b" ")
        for expected, answer in keys:
            door.expect(expected)
            door.send(answer)
        door.expect(MENU)
        door.send(b"1")
        door.expect(FAREWELL)
        assert door.wait() == 0
        return door.caller_output


def records(directory):
    return account_records(read_file(directory, "Clepsyra.dat"))


def check_record(record, name, balance, hour_allowance, deposited, withdrawn):
    assert record[:30] == name.ljust(30), record
    assert record[30:40] == b"01-15-2027", record
    assert SESSION_TIME.fullmatch(record[40:48]), record
    expected = b"".join(v.to_bytes(2, "little", signed=True)
                        for v in (balance, hour_allowance, deposited, withdrawn))
    assert record[48:56] == expected, (record[48:56], expected)


def test_deposit_then_withdraw_on_the_next_call(binary):
    d = scratch()
    assert minutes_left(d) == (3600, 60)
    run_call(binary, d, DAY + " 12:00:00", [(MENU, b"2"), (b"Deposit ----> ", b"10\r")])
    header, account = records(d)
    assert header[:48] == b"DATABASE".ljust(30) + b"01-15-2027" + header[40:48]
    assert SESSION_TIME.fullmatch(header[40:48])
    assert header[48:56] == b"\x02\x00" + bytes(6), header
    # Hour 12 allows 20 minutes; a deposit raises that up to the hour's limit.
    check_record(account, b"JOHN CALLER", 10, 20, 10, 0)
    assert minutes_left(d) == (3000, 50)
    after_first = door_sys(d)

    # Five minutes later: the account and the day's deposit carry over.
    run_call(binary, d, DAY + " 12:05:00", [(MENU, b"3"), (b"Withdraw ---> ", b"4\r")])
    header, account = records(d)
    assert header[48:50] == b"\x02\x00"
    check_record(account, b"JOHN CALLER", 6, 16, 10, 4)
    assert minutes_left(d) == (3240, 54)
    # Nothing else of the drop file changes.
    after_second = door_sys(d)
    for i, line in enumerate(after_first):
        if i not in (17, 18):
            assert after_second[i] == line, (i, line, after_second[i])


def test_plain_menu_as_the_caller_receives_it(binary):
    d = scratch()
    with_door_sys_line(d, 19, b"NG")
    out = run_call(binary, d, DAY + " 12:00:00", [])
    def panel(label, number, item):
        return (label + b" " * 5 + number + b" " * 17)[:40] + item

    menu = b"\r\n".join([
        b"Advanced Clepsyra".ljust(40),
        b"V1.0".ljust(40),
        b" ",
        b" ",
        b"User Name JOHN CALLER".ljust(40) + b"       -- Menu --",
        panel(b"Time Remaining   ", b" 60", b"1) Quit The Door"),
        panel(b"Time In Account  ", b" 0", b"2) Deposit Time"),
        panel(b"Maximum Deposit  ", b" 60", b"3) Withdraw Time"),
        panel(b"Maximum Withdrawl", b" 20", b"4) Display Time Limits"),
        b" " * 40 + b"Please Select Option",
    ]) + b"\r\n"
    assert b"\x0c" + menu in out, out[-1500:]
    assert menu.split(b"\r\n")[5] == b"Time Remaining         60               1) Quit The Door"
    # A plain caller gets no cursor positioning.
    assert not re.search(rb"\x1b\[\d+;\d+f", out)


def test_plain_dialogues_as_the_caller_receives_them(binary):
    d = scratch()
    with_door_sys_line(d, 19, b"NG")
    out = run_call(binary, d, DAY + " 12:00:00", [
        (MENU, b"2"), (b"Deposit -->", b"5\r"),
        (MENU, b"3"), (b"Withdraw --->", b"9\r"), (b"Continue", b" ")])
    # The typed amount is echoed and Enter gives a line end; the colour reset
    # that follows for an ANSI caller is no escape sequence here.
    assert b"How Much Do You Wish To Deposit -->5\r\n\x0c" in out
    assert (b"How Much Do You Wish To Withdraw --->9\r\n"
            b"Sorry You Can't Do That\r\nYou Don't Have That Much Left\r\n"
            b"Press Any Key To Continue\r\n") in out
    assert b"\x1b" not in out
    assert int(door_sys(d)[18]) == 55


def test_full_screen_menu_as_the_caller_receives_it(binary):
    d = scratch()
    out = run_call(binary, d, DAY + " 12:00:00", [])
    frame = (b"\x1b[2J\r\n" + b"\x1b[1;33;44m" +
             b"\x1b[2;5f" + b"\xc9" + b"\xcd" * 19 + b"\xbb" +
             b"\x1b[3;5f" + b"\xba" + b" " * 19 + b"\xba")
    assert frame in out, out[:3000]
    for text in (b"Advanced Clepsyra", b"Version 1.0", b"           -- Menu --        ",
                 b"1) Quit The Door", b"4) Display Limits", b"User Name JOHN CALLER",
                 b"Time Remaining            60 ", b"Maximum Withdrawl         20 ", MENU):
        assert text in out, text
    assert b"\x1b[16;62f" in out


def test_full_screen_deposit_prompt(binary):
    d = scratch()
    out = run_call(binary, d, DAY + " 12:00:00", [(MENU, b"2"), (b"Deposit ----> ", b"7\r")])
    prompt = out[out.find(b"How Much Do You Wish To "):]
    # The amount is typed at row 17, column 55, white on red, then the colour is reset.
    assert re.match(rb"How Much Do You Wish To .*?\x1b\[17;41f\x1b\[1;33;41mDeposit ----> .*?"
                    rb"\x1b\[17;55f\x1b\[1;37;41m.*?7.*?\x1b\[0;37;40m", prompt, re.S), prompt[:400]
    # Afterwards only the menu's inner fields are drawn again: no second frame.
    assert out.count(b"\x1b[2;5f\xc9") == 1
    assert b"Time In Account           7  " in out
    assert int(door_sys(d)[18]) == 53


def test_limits_screen_then_full_redraw(binary):
    d = scratch()
    out = run_call(binary, d, DAY + " 12:00:00", [(MENU, b"4"), (b"Press Any Key To Continue ", b" ")])
    assert out.count(b"\x1b[2;5f\xc9") == 2, out.count(b"\x1b[2;5f\xc9")
    assert b"Maximum Account Balance   120" in out


def test_maintenance_lock_keeps_callers_out(binary):
    d = scratch({"Lockfile.dat": b""})
    os.remove(os.path.join(d, "Clepsyra.shr"))
    with Door(binary, d, ["door.cfg"], faketime=DAY + " 12:00:00") as door:
        door.expect(b"Due To Sysop Maintenence Advanced Clepsyra is\r\n"
                    b"        Not Available at this time.          \r\n"
                    b"  Please Try Again Later -- Thank You        \r\n"
                    b"         Returning to BBS.....               \r\n")
        assert door.wait() == 0
        assert FAREWELL not in door.caller_output
    assert not os.path.exists(os.path.join(d, "Clepsyra.dat"))
    assert minutes_left(d) == (3600, 60)


def test_missing_settings_file_ends_with_code_52(binary):
    d = scratch()
    os.remove(os.path.join(d, "Clepsyra.shr"))
    with Door(binary, d, ["door.cfg"], faketime=DAY + " 12:00:00") as door:
        door.expect(b"File not found - Please report to sysop!")
        door.expect(b"Program Error # 52 Program aborting...")
        assert door.wait() == 0
    assert not os.path.exists(os.path.join(d, "Clepsyra.dat"))
    assert minutes_left(d) == (3600, 60)


def test_damaged_account_file_is_left_alone(binary):
    damaged = b"DATABASX".ljust(30) + b"01-01-202708:00:00" + b"\x02\x00" + bytes(6)
    damaged += b"JOHN CALLER".ljust(30) + b"01-14-202709:00:00" + b"\x0a\x00" + bytes(6)
    d = scratch({"Clepsyra.dat": damaged})
    with Door(binary, d, ["door.cfg"], faketime=DAY + " 12:00:00") as door:
        door.expect(b"The account file Clepsyra.dat is damaged - Please report to sysop!")
        assert door.wait() == 0
    assert read_file(d, "Clepsyra.dat") == damaged
    assert minutes_left(d) == (3600, 60)


def test_nodes_saving_new_accounts_at_once(binary):
    nodes = 4
    d = scratch()
    settings = read_file(d, "Clepsyra.shr").split(b"\r\n")
    settings[2] = b"4   nodes"
    with open(os.path.join(d, "Clepsyra.shr"), "wb") as f:
        f.write(b"\r\n".join(settings))
    config = read_file(d, "door.cfg").split(b"\r\n")
    drop = read_file(d, "DOOR.SYS").split(b"\r\n")
    doors = []
    try:
        for n in range(nodes):
            config[0] = b"DOOR%d.SYS" % n
            with open(os.path.join(d, "door%d.cfg" % n), "wb") as f:
                f.write(b"\r\n".join(config))
            drop[9] = b"CALLER NUMBER%d" % n
            with open(os.path.join(d, "DOOR%d.SYS" % n), "wb") as f:
                f.write(b"\r\n".join(drop))
            doors.append(Door(binary, d, ["door%d.cfg" % n, "DOORSYS", "NETWORK"], faketime=DAY + " 12:00:00"))
        for door in doors:
            door.expect(PRESS)
            door.send(b" ")
        for door in doors:
            door.expect(MENU)
            door.send(b"2")
            door.expect(b"Deposit ----> ")
            door.send(b"5\r")
            door.expect(MENU)
        for door in doors:  # every node quits and saves at the same moment
            door.send(b"1")
        for door in doors:
            door.expect(FAREWELL)
            assert door.wait() == 0
    finally:
        for door in doors:
            door.close()
    recs = records(d)
    assert len(recs) == nodes + 1
    assert int.from_bytes(recs[0][48:50], "little") == nodes + 1
    names = sorted(r[:30].rstrip(b" ") for r in recs[1:])
    assert names == [b"CALLER NUMBER%d" % n for n in range(nodes)], names
    for n in range(nodes):
        assert minutes_left(d, "DOOR%d.SYS" % n) == (3300, 55)


if __name__ == "__main__":
    run_tests([
        test_deposit_then_withdraw_on_the_next_call,
        test_plain_menu_as_the_caller_receives_it,
        test_plain_dialogues_as_the_caller_receives_them,
        test_full_screen_menu_as_the_caller_receives_it,
        test_full_screen_deposit_prompt,
        test_limits_screen_then_full_redraw,
        test_maintenance_lock_keeps_callers_out,
        test_missing_settings_file_ends_with_code_52,
        test_damaged_account_file_is_left_alone,
        test_nodes_saving_new_accounts_at_once,
    ])
