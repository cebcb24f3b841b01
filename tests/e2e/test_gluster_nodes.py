"""Nodes on two machines sharing the door directory over GlusterFS.

One volume served from a third network namespace, mounted with the FUSE
client from the namespaces of machines A and B (gluster.py). Sixteen nodes,
eight on each machine, make the load test's calls for a bounded time, every
balance is checked against what the calls did and `clepsyra-accounts
--check` must be clean from both machines. Then machine B is cut off the
network while a caller on each side quits: the caller on A is saved, or
told the accounts are busy within the header lock's wait and keeps his
minutes, and the caller on B who hangs up is let go within seconds although
his save's file operations have not returned, moving no minute.

Faults this catches: stale data served by a machine's caches after the other
machine wrote (an overwritten record, a save from a stale balance, a record
count that misses an append), locks that do not hold across machines, a door
that waits on a stalled mount past its own limits, a check that blames the
wrong line.

It installs GlusterFS and nftables with apt when they are missing, and skips
(exit 77) only where the machine cannot make network namespaces or mount
FUSE. The volume has the options the README gives and the mounts are plain;
CLEPSYRA_GLUSTER_VOLUME=default runs it on GlusterFS's own volume options,
CLEPSYRA_GLUSTER_MOUNT=uncached on mounts that bypass the page cache for
every program, to measure them.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gluster  # noqa: E402
import harness  # noqa: E402
import test_load_nodes  # noqa: E402
from harness import (EXAMPLES, MENU, PRESS, Door, accounts_tool, door_sys_for, drop_minutes,  # noqa: E402
                     read_file, run_each)
from test_load_nodes import (FAKETIME_ENV, NODES, PROMPTS, SEED, Bank, one_session,  # noqa: E402
                             write_node_files)

RUN_SECONDS = float(os.environ.get("CLEPSYRA_GLUSTER_SECONDS", "40"))
VOLUME = [] if os.environ.get("CLEPSYRA_GLUSTER_VOLUME") == "default" else gluster.SAFE_VOLUME
# A plain mount: the door itself reads the account file past its page cache.
MOUNT = gluster.UNCACHED_MOUNT if os.environ.get("CLEPSYRA_GLUSTER_MOUNT") == "uncached" else []
# How long a door may take to let a caller go once he hung up, while its
# file operations on the cut machine's mount have not returned.
HANGUP_LIMIT = 10.0
# The header lock's wait (kHeaderLockWaitSeconds) and some slack.
BUSY_LIMIT = 30.0 + 10.0

STATE = {}  # the cluster and the door directory on each machine


def records(directory):
    """The account file's records as the server holds them."""
    return harness.account_records(gluster.read_uncached(os.path.join(directory, "Clepsyra.dat")))


# The load test's calls check each caller's record after his call through
# this read too.
test_load_nodes.records = records


def prepare_directory(directory):
    """The example door directory with one configuration per node and the
    load test's limits."""
    os.makedirs(directory)
    for name in os.listdir(EXAMPLES):
        src = os.path.join(EXAMPLES, name)
        if os.path.isfile(src):
            shutil.copy(src, directory)
    write_node_files(directory)


def machine_of(node):
    return "a" if node < NODES // 2 else "b"


def run_check(binary, machine):
    directory = STATE["dirs"][machine]
    result = subprocess.run([accounts_tool(binary), "--check"], cwd=directory,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return result.returncode, result.stdout.decode("cp437")


def test_sixteen_nodes_on_two_machines(binary):
    print("seed %d (CLEPSYRA_LOAD_SEED repeats it); volume %s, mount %s" % (
        SEED, "proven" if VOLUME else "default", "uncached" if MOUNT else "plain"))
    dirs = STATE["dirs"]
    template = read_file(dirs["a"], "DOOR.SYS").split(b"\r\n")
    bank = Bank()
    began = time.monotonic()
    deadline = began + RUN_SECONDS

    def node_loop(node):
        rng = random.Random(SEED * 100 + node)
        try:
            while time.monotonic() < deadline:
                one_session(binary, dirs[machine_of(node)], node, rng, bank, template)
        except Exception as error:  # noqa: BLE001 - reported below
            import traceback
            with bank.lock:
                bank.failures.append("node %d on %s: %s\n%s" % (
                    node, machine_of(node).upper(), error, traceback.format_exc()))

    threads = [threading.Thread(target=node_loop, args=(node,)) for node in range(NODES)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=RUN_SECONDS + 120)
    elapsed = time.monotonic() - began
    assert not any(t.is_alive() for t in threads), "a node hangs"
    print("%d sessions in %.1f s on %d nodes over two machines: %.2f saves per second "
          "(%d transactions accepted, %d refused, %d lines dropped)" % (
              bank.sessions, elapsed, NODES, bank.sessions / elapsed, bank.accepted,
              bank.refused, bank.dropped))
    assert not bank.failures, "\n".join(bank.failures[:4])
    assert bank.sessions >= NODES, "too few sessions to prove anything"

    for machine in ("a", "b"):
        recs = records(dirs[machine])
        count = int.from_bytes(recs[0][48:50], "little", signed=True)
        assert count == len(recs), "%s: RecordCount %d, %d records" % (machine, count, len(recs))
        stored = {r[:30].rstrip(b" "): int.from_bytes(r[48:50], "little", signed=True)
                  for r in recs[1:]}
        assert len(stored) == len(recs) - 1, "an account exists twice"
        for name, balance in bank.balance.items():
            if balance == 0 and name not in stored:
                continue
            assert stored.get(name) == balance, "%s on %s: stored %r, transactions give %d" % (
                name, machine.upper(), stored.get(name), balance)
        code, report = run_check(binary, machine)
        assert code == 0, "--check from %s:\n%s" % (machine.upper(), report)


def start_call(binary, node, name, minutes):
    """A caller at the menu on node, his drop file written on his machine."""
    directory = STATE["dirs"][machine_of(node)]
    template = read_file(directory, "DOOR.SYS").split(b"\r\n")
    with open(os.path.join(directory, "NODE%d.SYS" % node), "wb") as f:
        f.write(door_sys_for(template, name, minutes))
    door = Door(binary, directory, ["node%d.cfg" % node, "DOORSYS"], env=FAKETIME_ENV)
    door.expect(PRESS, timeout=60)
    door.send(b" ")
    door.expect(MENU, timeout=60)
    return door


def deposit(door, amount):
    door.send(b"2")
    door.expect(PROMPTS["deposit"], timeout=30)
    door.send(b"%d\r" % amount)
    door.expect(MENU, timeout=30)


def balances(directory):
    return {r[:30].rstrip(b" "): int.from_bytes(r[48:50], "little", signed=True)
            for r in records(directory)[1:]}


def test_machine_cut_off_while_callers_save(binary):
    """B is cut off as its caller quits, so that its save stalls on the
    mount, possibly holding the header lock; a caller on A quits then and is
    saved, or told the accounts are busy within the lock's wait and keeps
    his minutes; B's caller hangs up and is let go within seconds, his
    minutes unmoved. Once B is back, both machines read the same accounts
    and --check is clean from both."""
    cluster, dirs = STATE["cluster"], STATE["dirs"]
    name_a, name_b = b"CUT CALLER A", b"CUT CALLER B"
    before = balances(dirs["a"])
    on_b = start_call(binary, NODES - 1, name_b, 60)
    on_a = start_call(binary, 0, name_a, 60)
    try:
        deposit(on_b, 10)
        deposit(on_a, 10)
        # B's node takes the header lock for its save; the cut comes while it
        # holds it or waits for the mount.
        cluster.cut("b")
        cut_at = time.monotonic()
        on_b.send(b"1")
        time.sleep(2)
        on_a.send(b"1")
        a_sent = time.monotonic()
        on_b.hangup()
        hung_up = time.monotonic()
        code_b = on_b.wait(timeout=HANGUP_LIMIT + 60)
        b_took = time.monotonic() - hung_up
        on_a.wait(timeout=BUSY_LIMIT + 60)
        a_took = time.monotonic() - a_sent
        print("caller on B let go %.1f s after his hang-up (exit %d); caller on A ended "
              "%.1f s after his quit" % (b_took, code_b, a_took))
        assert b_took <= HANGUP_LIMIT, "B's caller held %.1f s after his hang-up; stderr %r" % (
            b_took, on_b.stderr[-600:])
        assert a_took <= BUSY_LIMIT, "A's caller held %.1f s" % a_took
        a_saved = b"Please Wait as PCBoard Reloads" in on_a.caller_output
        busy = b"The accounts are busy" in on_a.caller_output
        assert a_saved or busy, on_a.caller_output[-500:]
    finally:
        cluster.uncut("b")
        on_a.close()
        on_b.close()
    print("cut lasted %.1f s" % (time.monotonic() - cut_at))
    after = balances(dirs["a"])
    minutes_a = drop_minutes(os.path.join(dirs["a"], "NODE0.SYS"))[1]
    if busy:
        assert after.get(name_a, 0) == before.get(name_a, 0), after
        assert minutes_a == 60, minutes_a
    else:
        assert after.get(name_a) == before.get(name_a, 0) + 10, after
        assert minutes_a == 50, minutes_a
    # B's client reconnects a few seconds after the cut ends.
    deadline = time.monotonic() + 90
    while True:
        try:
            if balances(dirs["b"]) == after:
                break
        except OSError:
            pass
        assert time.monotonic() < deadline, "B's mount did not come back"
        time.sleep(0.5)
    minutes_b = drop_minutes(os.path.join(dirs["b"], "NODE%d.SYS" % (NODES - 1)))[1]
    assert minutes_b == 60, "B's caller hung up before his save; his drop file says %d" % (
        minutes_b)
    stored_b = after.get(name_b, 0)
    assert stored_b == before.get(name_b, 0), "B's caller hung up; stored %d" % stored_b
    # Once B is back, its view agrees and --check is clean from both sides.
    for machine in ("a", "b"):
        code, report = run_check(binary, machine)
        assert code == 0, "--check from %s after the cut:\n%s" % (machine.upper(), report)


def main():
    binary = os.path.abspath(sys.argv[1])
    why = gluster.install_packages() or gluster.unavailable()
    if why:
        print("skipped: %s" % why)
        sys.exit(77)
    harness._forget_stale_faketime()
    run_temp = tempfile.mkdtemp(prefix="clepsyra-e2e-run-")
    tempfile.tempdir = run_temp
    os.environ["TMPDIR"] = run_temp
    failed = 0
    try:
        with gluster.Cluster(os.path.join(run_temp, "cluster"), VOLUME, MOUNT) as cluster:
            STATE["cluster"] = cluster
            STATE["dirs"] = {m: os.path.join(cluster.mounts[m], "door") for m in ("a", "b")}
            prepare_directory(STATE["dirs"]["a"])
            failed = run_each([test_sixteen_nodes_on_two_machines,
                               test_machine_cut_off_while_callers_save], binary)
    finally:
        if os.environ.get("CLEPSYRA_KEEP_TEMP"):
            print("kept the temporary files in %s" % run_temp)
        else:
            shutil.rmtree(run_temp, ignore_errors=True)
            if os.path.exists(run_temp):
                failed += 1
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
