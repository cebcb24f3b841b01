"""The sysop's way in, as the README tells it: a door directory made of the
display files and one ready set of examples/<kind>/, the door started with
the README's command lines for node 1 and node 2, a short call on each kind
of line (DOOR32.SYS on an inherited socket, stdio, DOOR.SYS and the older
drop files with DEVICE=), and clepsyra-accounts reading the shared account
file afterwards.

Faults caught: an example set that does not start (a missing or wrong file,
a configuration naming a drop file that is not there, a sample drop file the
reader refuses), a node 2 configuration that reads node 1's drop file, nodes
that do not share one account file, a README command line that does not
work, clepsyra-accounts missing the accounts the nodes wrote."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import EXAMPLES, Door, deposit_and_quit, read_file, run_tests  # noqa: E402

FAKETIME = "2027-01-15 12:00:00"


def door_directory(kind):
    """The README's set-up: the display files, then the kind's set on top."""
    d = tempfile.mkdtemp(prefix="clepsyra-setup-%s-" % kind)
    for name in ("clpsyr1", "clpsyr1G"):
        shutil.copy2(os.path.join(EXAMPLES, name), d)
    shutil.copytree(os.path.join(EXAMPLES, kind), d, dirs_exist_ok=True)
    return d


def accounts(binary, directory, *args):
    tool = os.path.join(os.path.dirname(binary), "app", "accounts", "clepsyra-accounts")
    result = subprocess.run([tool] + list(args), cwd=directory, capture_output=True)
    return result.returncode, result.stdout.decode("utf-8")


def account_rows(report):
    """{name: balance} from the report's rows."""
    rows = {}
    for line in report.splitlines():
        if line[:6].strip().isdigit() and len(line) > 40:
            rows[line[7:37].rstrip()] = int(line[37:45])
    return rows


def test_door32_socket_both_nodes(binary):
    d = door_directory("door32")
    for node, cfg_args, name, left in ((1, ["door.cfg"], "John Caller", 60),
                                       (2, ["door.cfg", "DROPFILE=node2/DOOR32.SYS"],
                                        "Mary Caller", 45)):
        drop = os.path.join(d, "node%d" % node, "DOOR32.SYS")
        bbs_end, door_end = socket.socketpair()
        try:
            # The board writes the socket it hands over into line 2.
            lines = read_file(d, drop).split(b"\r\n")
            lines[1] = b"%d" % door_end.fileno()
            written = b"\r\n".join(lines)
            with open(drop, "wb") as f:
                f.write(written)
            with Door(binary, d, cfg_args, faketime=FAKETIME, caller=None,
                      pass_fds=(door_end.fileno(),)) as door:
                door_end.close()
                door.caller_fd = bbs_end.fileno()
                deposit_and_quit(door, 10)
                door.caller_fd = None
            assert read_file(d, drop) == written.replace(b"\r\n%d\r\n" % left,
                                                         b"\r\n%d\r\n" % (left - 10)), node
        finally:
            bbs_end.close()
    code, report = accounts(binary, d)
    assert code == 0
    assert account_rows(report) == {"John Caller": 10, "Mary Caller": 10}, report
    assert accounts(binary, d, "--check")[0] == 0


def test_stdio_both_nodes(binary):
    d = door_directory("stdio")
    for cfg, name, left in (("door.cfg", "JOHN CALLER", 60), ("node2.cfg", "MARY CALLER", 45)):
        with Door(binary, d, [cfg, "STDIO"], faketime=FAKETIME, caller="stdio",
                  extra_args=False) as door:
            deposit_and_quit(door, 5)
        node = "node1" if cfg == "door.cfg" else "node2"
        assert read_file(d, os.path.join(node, "DOOR.SYS")).split(b"\r\n")[18] == \
            b" %d " % (left - 5)
    assert account_rows(accounts(binary, d, "--sort=name")[1]) == \
        {"JOHN CALLER": 5, "MARY CALLER": 5}


def test_door_sys_on_a_device_both_nodes(binary):
    d = door_directory("doorsys")
    for cfg, node, left in (("door.cfg", "node1", 60), ("node2.cfg", "node2", 45)):
        with Door(binary, d, [cfg], faketime=FAKETIME) as door:  # DEVICE=<pty> added
            deposit_and_quit(door, 20)
        assert read_file(d, os.path.join(node, "DOOR.SYS")).split(b"\r\n")[18] == \
            b" %d " % (left - 20)
    assert account_rows(accounts(binary, d)[1]) == {"JOHN CALLER": 20, "MARY CALLER": 20}


def test_older_drop_files_both_nodes(binary):
    for kind, drops in (("pcboard", ("node1/PCBOARD.SYS", "node2/PCBOARD.SYS")),
                        ("wildcat", ("node1/CALLINFO.BBS", "node2/CALLINFO.BBS")),
                        ("rbbs", ("DORINFO1.DEF", "DORINFO2.DEF"))):
        d = door_directory(kind)
        for cfg, drop in zip(("door.cfg", "node2.cfg"), drops):
            before = read_file(d, drop)
            with Door(binary, d, [cfg], faketime=FAKETIME) as door:
                deposit_and_quit(door, 10)
            assert read_file(d, drop) != before, (kind, drop)
        rows = account_rows(accounts(binary, d)[1])
        assert sorted(rows.values()) == [10, 10] and len(rows) == 2, (kind, rows)


if __name__ == "__main__":
    run_tests([test_door32_socket_both_nodes, test_stdio_both_nodes,
               test_door_sys_on_a_device_both_nodes, test_older_drop_files_both_nodes])
