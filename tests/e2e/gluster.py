"""Two machines sharing one door directory over GlusterFS, made on this one.

Three network namespaces: a server and the machines A and B, joined by a
bridge of veth pairs. glusterd runs in the server's namespace inside a
private mount namespace of its own, with its state, its logs and its /run in
the test's own directories, so nothing of the machine's GlusterFS is used or
changed. Each machine mounts the one volume with the FUSE client from its own
namespace; the mounts themselves are visible to every process, so a door
started in A's mount with its connections made from A's namespace is a node
of machine A.

    with Cluster(work_dir, volume_options=SAFE_VOLUME, mount_flags=[]) as c:
        c.mounts["a"], c.mounts["b"]      # the two views of the volume
        c.cut("b"); ...; c.uncut("b")     # machine B off the network, and back

Everything it made goes when the block ends, also after a failure, and again
at exit should the block never end (a signal): the mounts (lazily, when a
stalled one will not go at once), the server's processes (by their pids),
the namespaces and their links. It needs root, network namespaces and FUSE;
`unavailable()` says why a machine cannot, for the test to skip.
"""

import atexit
import ctypes
import mmap
import os
import shutil
import signal
import subprocess
import time

# The client caches of GlusterFS that serve one machine what the other has
# since changed, all off, and O_DIRECT obeyed; a client that comes back may
# not write through locks it lost meanwhile.
SAFE_VOLUME = ([("performance.%s" % o, "off") for o in (
    "quick-read", "stat-prefetch", "open-behind", "write-behind", "io-cache", "read-ahead",
    "readdir-ahead", "nl-cache")] +
    [("performance.strict-o-direct", "on"), ("client.strict-locks", "on"),
     ("network.ping-timeout", "5")])
# Reads and writes of every program past the page cache; attributes and
# names asked of the server every time. The door needs none of it (it reads
# the account file past the cache itself), at a cost in saves per second.
UNCACHED_MOUNT = ["--direct-io-mode=enable", "--attribute-timeout=0", "--entry-timeout=0",
              "--negative-timeout=0", "--fopen-keep-cache=false"]

SERVER = "10.250.3.1"
ADDRESS = {"a": "10.250.3.11", "b": "10.250.3.12"}
VOLUME = "clep"

CUT_RULES = """table inet clepsyra_cut {
  chain in { type filter hook input priority 0 ; policy drop ; }
  chain out { type filter hook output priority 0 ; policy drop ; }
}
"""


_AT_EMPTY_PATH = 0x1000
_AT_STATX_FORCE_SYNC = 0x2000
_STATX_SIZE = 0x200
_libc = ctypes.CDLL(None, use_errno=True)


def read_uncached(path):
    """A file's bytes as the server holds them, past this machine's caches:
    its length asked of the server (statx with AT_STATX_FORCE_SYNC, which
    also tells the kernel), its data read with O_DIRECT in aligned blocks.
    On a mount that caches, a plain read could show the test a stale file
    and blame the door for it."""
    fd = os.open(path, os.O_RDONLY | os.O_DIRECT)
    try:
        answer = ctypes.create_string_buffer(256)
        if _libc.statx(fd, b"", _AT_EMPTY_PATH | _AT_STATX_FORCE_SYNC, _STATX_SIZE, answer) != 0:
            raise OSError(ctypes.get_errno(), "statx " + path)
        size = int.from_bytes(answer.raw[40:48], "little")
        block = mmap.mmap(-1, 1 << 16)  # page-aligned, as O_DIRECT wants
        try:
            data = b""
            while len(data) < size:
                got = os.preadv(fd, [block], len(data))
                if got <= 0:
                    break
                data += block[:got]
            return data[:size]
        finally:
            block.close()
    finally:
        os.close(fd)


def _run(args, timeout=60, check=True, **kwargs):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (" ".join(args), result.returncode,
                                                result.stdout.decode(errors="replace")[-2000:]))
    return result


def unavailable():
    """Why this machine cannot make the cluster, or None when it can."""
    if os.geteuid() != 0:
        return "not root: network namespaces and mounts need root"
    for tool in ("ip", "nsenter", "unshare", "glusterd", "glusterfs", "gluster", "nft"):
        if shutil.which(tool) is None:
            return "%s is missing (glusterfs-server glusterfs-client nftables iproute2)" % tool
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse: FUSE mounts are not possible here"
    probe = "clpr%d" % os.getpid()
    made = _run(["ip", "netns", "add", probe], check=False)
    if made.returncode != 0:
        return "cannot make a network namespace: %s" % made.stdout.decode(errors="replace")
    _run(["ip", "netns", "del", probe], check=False)
    return None


def install_packages():
    """Installs what the cluster needs with apt when it is missing; the reason
    when that failed, else None."""
    wanted = {"glusterd": "glusterfs-server", "glusterfs": "glusterfs-client", "nft": "nftables"}
    missing = sorted({p for tool, p in wanted.items() if shutil.which(tool) is None})
    if not missing or os.geteuid() != 0 or shutil.which("apt-get") is None:
        return None
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for args in (["apt-get", "install", "-y", "-qq"] + missing,
                 ["apt-get", "update", "-qq"], ["apt-get", "install", "-y", "-qq"] + missing):
        result = _run(args, timeout=600, check=False, env=env)
        if args[1] == "install" and result.returncode == 0:
            return None
    return "apt-get could not install %s" % " ".join(missing)


class Cluster:
    def __init__(self, work, volume_options=SAFE_VOLUME, mount_flags=()):
        self.work = work
        self.volume_options = volume_options
        self.mount_flags = mount_flags
        tag = "%x" % (os.getpid() & 0xFFFFF)
        self.ns = {"s": "clgs" + tag, "a": "clga" + tag, "b": "clgb" + tag}
        self.veth = {m: "clv%s%s" % (m, tag) for m in ("a", "b")}
        self.mounts = {m: os.path.join(work, "mnt" + m) for m in ("a", "b")}
        self._made_ns = []
        self._mounted = []
        self._glusterd = None
        self._server_pid = None
        self._torn_down = False

    # -- running things in the namespaces ------------------------------------
    def netns_prefix(self, machine):
        """The command prefix that runs a program with machine's network."""
        return ["nsenter", "--net=/run/netns/" + self.ns[machine]]

    def _gluster(self, *args, timeout=60, check=True):
        return _run(["nsenter", "-t", str(self._server_pid), "-m", "-n", "gluster",
                     "--mode=script"] + list(args), timeout=timeout, check=check)

    # -- set-up ---------------------------------------------------------------
    def __enter__(self):
        atexit.register(self.tear_down)
        previous = signal.getsignal(signal.SIGTERM)

        def on_term(signum, frame):
            self.tear_down()
            if callable(previous):
                previous(signum, frame)
            raise SystemExit(128 + signum)

        signal.signal(signal.SIGTERM, on_term)
        try:
            self._set_up()
        except BaseException:
            self.tear_down()
            raise
        return self

    def __exit__(self, *exc):
        self.tear_down()

    def _set_up(self):
        ns = self.ns
        for name in ns.values():
            _run(["ip", "netns", "add", name])
            self._made_ns.append(name)
            _run(["ip", "-n", name, "link", "set", "lo", "up"])
        _run(["ip", "-n", ns["s"], "link", "add", "br0", "type", "bridge"])
        _run(["ip", "-n", ns["s"], "addr", "add", SERVER + "/24", "dev", "br0"])
        _run(["ip", "-n", ns["s"], "link", "set", "br0", "up"])
        for m in ("a", "b"):
            inner, outer = self.veth[m] + "0", self.veth[m] + "1"
            _run(["ip", "link", "add", inner, "type", "veth", "peer", "name", outer])
            _run(["ip", "link", "set", inner, "netns", ns[m]])
            _run(["ip", "link", "set", outer, "netns", ns["s"]])
            _run(["ip", "-n", ns["s"], "link", "set", outer, "master", "br0"])
            _run(["ip", "-n", ns["s"], "link", "set", outer, "up"])
            _run(["ip", "-n", ns[m], "addr", "add", ADDRESS[m] + "/24", "dev", inner])
            _run(["ip", "-n", ns[m], "link", "set", inner, "up"])

        gd = os.path.join(self.work, "gd")
        for sub in ("lib", "log"):
            os.makedirs(os.path.join(gd, sub))
        os.makedirs(os.path.join(self.work, "bricks"))
        if os.path.isdir("/var/lib/glusterd"):
            _run(["cp", "-r", "/var/lib/glusterd/.", os.path.join(gd, "lib")])
        pid_file = os.path.join(gd, "ns.pid")
        script = ("mount --bind {gd}/lib /var/lib/glusterd && mount -t tmpfs gdrun /run && "
                  "mkdir -p /run/gluster /run/netns && mount --bind {gd}/log /var/log/glusterfs && "
                  "echo $$ > {pid} && exec glusterd -N").format(gd=gd, pid=pid_file)
        out = open(os.path.join(gd, "out"), "wb")
        self._glusterd = subprocess.Popen(
            ["nsenter", "--net=/run/netns/" + ns["s"], "unshare", "-m", "--propagation",
             "private", "sh", "-c", script], stdout=out, stderr=subprocess.STDOUT,
            start_new_session=True)
        out.close()
        deadline = time.monotonic() + 30
        while not os.path.exists(pid_file) or not open(pid_file).read().strip():
            if time.monotonic() > deadline or self._glusterd.poll() is not None:
                raise RuntimeError("glusterd did not start: %s" % self._log("out"))
            time.sleep(0.05)
        self._server_pid = int(open(pid_file).read())
        while self._gluster("volume", "list", check=False, timeout=10).returncode != 0:
            if time.monotonic() > deadline or self._glusterd.poll() is not None:
                raise RuntimeError("glusterd does not answer: %s" % self._log("out"))
            time.sleep(0.2)

        brick = "%s:%s" % (SERVER, os.path.join(self.work, "bricks", "b1"))
        self._gluster("volume", "create", VOLUME, brick, "force")
        for option, value in self.volume_options:
            self._gluster("volume", "set", VOLUME, option, value)
        self._gluster("volume", "start", VOLUME)
        for m in ("a", "b"):
            os.makedirs(self.mounts[m])
            pid = os.path.join(self.work, "mnt%s.pid" % m)
            log = os.path.join(gd, "log", "mnt%s.log" % m)
            _run(self.netns_prefix(m) + ["glusterfs", "--volfile-server=" + SERVER,
                                         "--volfile-id=" + VOLUME, "--pid-file=" + pid,
                                         "--log-file=" + log] + list(self.mount_flags) +
                 [self.mounts[m]])
            self._mounted.append(self.mounts[m])
            deadline = time.monotonic() + 30
            while not os.path.ismount(self.mounts[m]):
                if time.monotonic() > deadline:
                    raise RuntimeError("mount of machine %s did not appear" % m)
                time.sleep(0.05)

    def _log(self, name):
        try:
            with open(os.path.join(self.work, "gd", name), "rb") as f:
                return f.read()[-2000:].decode(errors="replace")
        except OSError:
            return ""

    # -- faults ---------------------------------------------------------------
    def cut(self, machine):
        """Drops every packet in and out of machine's namespace."""
        _run(["ip", "netns", "exec", self.ns[machine], "nft", "-f", "-"], input=CUT_RULES.encode())

    def uncut(self, machine):
        _run(["ip", "netns", "exec", self.ns[machine], "nft", "delete", "table", "inet",
              "clepsyra_cut"], check=False)

    # -- tear-down ------------------------------------------------------------
    def tear_down(self):
        if self._torn_down:
            return
        self._torn_down = True
        for m in ("a", "b"):
            if self.ns[m] in self._made_ns:
                self.uncut(m)
        for path in reversed(self._mounted):
            # A mount whose client is stalled may not go at once: it is
            # detached then, and goes with its client process.
            if _run(["umount", path], check=False, timeout=30).returncode != 0:
                _run(["umount", "-l", path], check=False, timeout=30)
        self._mounted = []
        # Every process left in the server's and the machines' namespaces is
        # one this cluster started (glusterd, the brick, the clients).
        for name in self._made_ns:
            pids = _run(["ip", "netns", "pids", name], check=False).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
        if self._glusterd is not None:
            try:
                self._glusterd.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        deadline = time.monotonic() + 10
        for name in self._made_ns:
            while _run(["ip", "netns", "pids", name], check=False).stdout.split():
                if time.monotonic() > deadline:
                    break
                time.sleep(0.05)
        for name in reversed(self._made_ns):
            _run(["ip", "netns", "del", name], check=False)
        self._made_ns = []
        # veth pairs go with their namespaces; one not moved yet is left in
        # the machine's own.
        for m in ("a", "b"):
            _run(["ip", "link", "del", self.veth[m] + "0"], check=False)
        shutil.rmtree(os.path.join(self.work, "bricks"), ignore_errors=True)
