"""The door as a sysop installs it: `cmake --install` into a scratch prefix
and the Debian package unpacked into a scratch root, then a call run from
the installed programs and example files, and clepsyra-accounts on the
account the call wrote.

Faults these catch: a program, screen, example set or manual page missing
from the install or the package, or put where the README does not say; a
package without its library dependencies or with files outside /usr; an
installed door that cannot run from the installed example directory.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Door, deposit_and_quit, run_tests  # noqa: E402

CLOCK = "2027-01-15 12:00:00"
EXPECTED = [
    "bin/clepsyra",
    "bin/clepsyra-accounts",
    "share/clepsyra/clpsyr1",
    "share/clepsyra/clpsyr1G",
    "share/doc/clepsyra/examples/door.cfg",
    "share/doc/clepsyra/examples/Clepsyra.shr",
    "share/doc/clepsyra/examples/DOOR.SYS",
    "share/doc/clepsyra/examples/doorsys/node2.cfg",
    "share/clepsyra/boards/synchronet/clepsyra.js",
    "share/man/man1/clepsyra.1.gz",
    "share/man/man1/clepsyra-accounts.1.gz",
    "share/doc/clepsyra/README.md",
    "share/doc/clepsyra/copyright",
    "share/doc/clepsyra/changelog.gz",
]


def build_dir(binary):
    return os.path.dirname(binary)


def call_from(prefix):
    """A call on a door directory made from the installed examples."""
    d = tempfile.mkdtemp(prefix="clepsyra-e2e-door-")
    try:
        examples = os.path.join(prefix, "share", "doc", "clepsyra", "examples")
        for name in os.listdir(examples):
            if os.path.isfile(os.path.join(examples, name)):
                shutil.copy(os.path.join(examples, name), d)
        with Door(os.path.join(prefix, "bin", "clepsyra"), d, ["door.cfg"], faketime=CLOCK) as door:
            deposit_and_quit(door, 10)
        report = subprocess.run([os.path.join(prefix, "bin", "clepsyra-accounts"), d],
                                capture_output=True, check=True).stdout
        assert b"JOHN CALLER" in report and b"1 shown, 10 minutes" in report, report
        journal = subprocess.run([os.path.join(prefix, "bin", "clepsyra-accounts"), "--journal", d],
                                 capture_output=True, check=True).stdout
        assert b"written" in journal, journal
    finally:
        shutil.rmtree(d)


def check_tree(prefix):
    for path in EXPECTED:
        assert os.path.isfile(os.path.join(prefix, path)), path
    for page in ("clepsyra.1.gz", "clepsyra-accounts.1.gz"):
        rendered = subprocess.run(["man", "--warnings", "-l", os.path.join(prefix, "share", "man",
                                                                           "man1", page)],
                                  capture_output=True, env=dict(os.environ, MANPAGER="cat",
                                                                MANWIDTH="80"))
        assert rendered.returncode == 0 and rendered.stderr == b"", (page, rendered.stderr)
        assert b"EXIT STATUS" in rendered.stdout, page


def test_cmake_install(binary):
    prefix = tempfile.mkdtemp(prefix="clepsyra-e2e-install-")
    try:
        subprocess.run(["cmake", "--install", build_dir(binary), "--prefix", prefix],
                       capture_output=True, check=True)
        check_tree(prefix)
        call_from(prefix)
    finally:
        shutil.rmtree(prefix)


def test_debian_package(binary):
    if not shutil.which("cpack") or not shutil.which("dpkg-deb"):
        print("skip: no cpack or dpkg-deb")
        return
    work = tempfile.mkdtemp(prefix="clepsyra-e2e-deb-")
    try:
        made = subprocess.run(["cpack", "-G", "DEB", "--config",
                               os.path.join(build_dir(binary), "CPackConfig.cmake"), "-B", work],
                              capture_output=True)
        assert made.returncode == 0, made.stdout + made.stderr
        (deb,) = glob.glob(os.path.join(work, "clepsyra_*.deb"))
        fields = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, check=True).stdout
        assert b"Package: clepsyra\n" in fields, fields
        assert b"Depends: " in fields and b"libc6" in fields, fields
        listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, check=True).stdout
        for line in listing.decode().splitlines():
            path = line.split()[-1]
            assert path == "./" or path.startswith("./usr/"), path
        root = os.path.join(work, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        check_tree(os.path.join(root, "usr"))
        call_from(os.path.join(root, "usr"))
        if shutil.which("lintian"):
            # Debian's own checks of a package, at their strictest level that
            # still fails: no error, no warning.
            checked = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning", deb],
                                     capture_output=True)
            assert checked.returncode == 0, checked.stdout + checked.stderr
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    run_tests([test_cmake_install, test_debian_package])
