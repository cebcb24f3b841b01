"""A caller whose terminal speaks UTF-8 (keyword UTF8) gets the full-screen
menu's boxes as Unicode box drawing, and nothing of code page 437's upper half
as raw bytes; without the keyword the same menu arrives in code page 437.

Faults caught: box characters reaching a UTF-8 caller as the invalid bytes
C9 CD BB (a screen of replacement marks), UTF-8 sent to a code page 437 caller,
escape sequences or line ends changed by the translation."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, run_tests, scratch  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"


def menu_bytes(binary, extra):
    with Door(binary, scratch(), ["door.cfg", "DOORSYS"] + extra, faketime=FAKETIME) as door:
        door.expect(b"] to continue:")
        door.send(b" ")
        menu = door.expect(b"Please Select Option")
        door.send(b"1")
        assert door.wait(timeout=30) == 0
        return menu


def test_full_screen_menu_in_utf8(binary):
    menu = menu_bytes(binary, ["UTF8"])
    top = "\u2554" + "\u2550" * 19 + "\u2557"  # the title box, 21 columns
    assert top.encode("utf-8") in menu, menu[:400]
    assert ("\u2551" + " " * 19 + "\u2551").encode("utf-8") in menu  # an inner line
    menu.decode("utf-8")  # all of it is valid UTF-8
    assert b"\x1b[2J\r\n" in menu and b"\x1b[2;5f" in menu  # sequences unchanged


def test_full_screen_menu_in_code_page_437(binary):
    menu = menu_bytes(binary, [])
    assert b"\xc9" + b"\xcd" * 19 + b"\xbb" in menu
    assert "\u2554".encode("utf-8") not in menu


if __name__ == "__main__":
    run_tests([test_full_screen_menu_in_utf8, test_full_screen_menu_in_code_page_437])
