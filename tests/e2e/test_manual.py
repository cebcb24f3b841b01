"""The manual pages against the programs: every keyword and board that
`clepsyra --help` lists, every option of `clepsyra-accounts --help`, every
failure code the door can show and every sysop key are in the manual page
of their program, and each page renders without a warning and has its
EXAMPLES.

Faults caught: a keyword, option, board or code added to a program and not
to its manual page; a page that man cannot render cleanly."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import run_tests  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def rendered(page):
    """The page as man shows it, wide enough that no word is hyphenated."""
    result = subprocess.run(["man", "--warnings", "-l", os.path.join(SOURCE, "docs", "man", page)],
                            capture_output=True,
                            env=dict(os.environ, MANPAGER="cat", MANWIDTH="250"))
    assert result.returncode == 0 and result.stderr == b"", (page, result.stderr)
    text = result.stdout.decode("utf-8")
    # man's own emphasis (overstriking) off, and its sections split.
    return re.sub(".\b", "", text)


def section(text, name):
    match = re.search(r"^%s\n(.*?)(?=^[A-Z][A-Z ]+\n)" % name, text, re.S | re.M)
    assert match, name
    return match.group(1)


def help_of(program):
    return subprocess.run([program, "--help"], capture_output=True, check=True).stdout.decode()


def test_door_keywords_boards_codes_and_keys(binary):
    page = rendered("clepsyra.1")
    helptext = help_of(binary)
    keywords = set()
    for line in helptext.splitlines():
        if not line.startswith("  "):
            continue
        for word in re.findall(r"(?<![\w&])([A-Z][A-Z0-9]+=?)(?=[\s&a-z]|$)", line):
            keywords.add(word)
    keywords -= {"CONFIG", "COM1", "COM2", "ANSI", "EN"}  # "EN" of ENiGMA
    for kind in ("DOOR.SYS", "DOOR32.SYS", "CALLINFO.BBS", "DORINFO", "PCBOARD.SYS"):
        keywords.discard(kind.split(".")[0])
    for board in re.findall(r"BOARD=([A-Z]+)", helptext):
        keywords.add(board)
    assert {"STDIO", "DEVICE=", "CONNECT=", "SBBS", "WWIV"} <= keywords, keywords
    missing = sorted(k for k in keywords if k not in page)
    assert not missing, "in clepsyra --help, not in clepsyra.1: %s" % missing

    with open(os.path.join(SOURCE, "platform", "files", "file_codes.h")) as f:
        codes = re.findall(r"^\s+\w+ = (\d+),", f.read().split("enum class FindResult")[0], re.M)
    diagnostics = section(page, "DIAGNOSTICS")
    missing = [c for c in codes if c != "0" and not re.search(r"^\s+%s\s" % c, diagnostics, re.M)]
    assert not missing, "failure codes not in clepsyra.1's DIAGNOSTICS: %s" % missing

    with open(os.path.join(SOURCE, "kit", "terminal", "sysop.cpp")) as f:
        keys = re.findall(r"// (F\d+|Alt-[A-Z])", f.read())
    keys_section = section(page, "SYSOP KEYS")
    missing = [k for k in keys if not re.search(r"^\s+%s\b" % k, keys_section, re.M)]
    assert keys and not missing, "sysop keys not in clepsyra.1: %s" % missing
    assert "clepsyra door.cfg" in section(page, "EXAMPLES")


def test_accounts_options(binary):
    tool = os.path.join(os.path.dirname(binary), "app", "accounts", "clepsyra-accounts")
    page = rendered("clepsyra-accounts.1")
    options = set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", help_of(tool)))
    assert {"--check", "--give", "--help", "--version", "--wide", "--since", "--account"} <= options
    assert "-h" in page
    missing = sorted(o for o in options if not re.search(r"(?<![\w-])%s(?![\w-])" % o, page))
    assert not missing, "in clepsyra-accounts --help, not in clepsyra-accounts.1: %s" % missing
    for code in ("0", "1", "2", "3", "4"):
        assert re.search(r"^\s+%s\s" % code, section(page, "EXIT STATUS"), re.M), code
    assert "clepsyra-accounts --" in section(page, "EXAMPLES")


if __name__ == "__main__":
    run_tests([test_door_keywords_boards_codes_and_keys, test_accounts_options])
