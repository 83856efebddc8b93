"""Helpers for the end-to-end tests: boards in temporary directories, the real
binary run through a pipe (transcript) or in a pseudo-terminal read by a real
terminal emulator (pyte)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect
import pyte

KESTAL = os.environ.get("KESTAL_BIN", "")
SOURCE = os.environ.get("KESTAL_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


# The ordinary user that root's tests run the program as where permissions matter.
OTHER_UID = 65534
OTHER_GID = 65534



def needs_root(why):
    """Skips a test, or a class of them, unless it runs as root; `why` says what needs it."""
    return unittest.skipUnless(os.geteuid() == 0, "needs root: " + why)


SUMMARY_HEADING = "Run summary:"
PROBLEMS_HEADING = "Problems of the run:"


def split_closing(lines):
    """A transcript's lines split at what follows the run: (the run itself, the summary's
    lines without their heading, the problems listed under it without their indent)."""
    at = len(lines) - 1 - lines[::-1].index(SUMMARY_HEADING)
    assert at > 0 and lines[at - 1] == "", lines[at - 2:at + 1]
    rest = lines[at + 1:]
    if rest and rest[-1] == "":
        rest = rest[:-1]
    if PROBLEMS_HEADING not in rest:
        return lines[:at - 1], rest, []
    p = rest.index(PROBLEMS_HEADING)
    assert all(line.startswith("  ") for line in rest[p + 1:]), rest[p + 1:]
    return lines[:at - 1], rest[:p], [line[2:] for line in rest[p + 1:]]


def crlf(*lines):
    """DOS text: every line ended by CR LF."""
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def control_file(board_dir="C:\\BBS", header_lines=0, ignored=()):
    lines = [board_dir, "Test Board", "unused", "0", str(header_lines), "7,0,0", "0,7,0"]
    lines += list(ignored) + ["---"]
    return crlf(*lines)


class Board:
    """A scratch board: its root is drive C:, control files in C:\\BBS."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestal-board-")
        os.makedirs(self.path("BBS"))

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.root, *relative.replace("\\", "/").split("/"))

    def write(self, relative, data):
        p = self.path(relative)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if isinstance(data, str):
            data = data.encode("cp437")
        with open(p, "wb") as f:
            f.write(data)

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def read_or_none(self, relative):
        """The file's bytes, or None when it is not there."""
        try:
            return self.read(relative)
        except FileNotFoundError:
            return None

    def exists(self, relative):
        return os.path.exists(self.path(relative))

    def listing_lines(self, relative):
        data = self.read(relative)
        assert data.endswith(b"\r\n") or data == b"", data[-20:]
        return data.decode("cp437").split("\r\n")[:-1]

    def env(self, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.root,
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "KESTAL_DRIVE_C": self.root,
            "KESTAL_PATH": "C:\\BBS",
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
        }
        env.update(extra)
        return env

    def run_piped(self, *args, keys=b"", cwd=None, env=None, timeout=120, other_user=False):
        """Runs kestal with standard output a pipe; returns (transcript, exit status).
        `other_user`: run as root, the run is made by an ordinary user who owns the board
        (see hand_to_other_user), so that permissions count as they do for a sysop."""
        program = KESTAL
        extra = {}
        if other_user and os.geteuid() == 0:
            program = self.program_for_other_user()
            extra = {"user": OTHER_UID, "group": OTHER_GID}
        proc = subprocess.run(
            [program, *args],
            input=keys,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            cwd=cwd or self.path("BBS"),
            env=env or self.env(),
            timeout=timeout,
            **extra,
        )
        return proc.stdout.decode("utf-8", "replace"), proc.returncode, proc.stderr.decode("utf-8", "replace")

    def program_for_other_user(self):
        """The program where another user can run it: the checkout may lie where that
        user cannot reach (root's home, a home of mode 0700), so a copy in the
        board's root serves."""
        os.chmod(self.root, 0o755)
        program = os.path.join(self.root, "kestal-bin")
        if not os.path.exists(program):
            shutil.copy(KESTAL, program)
        os.chmod(program, 0o755)
        return program

    def hand_to_other_user(self):
        """As root: the whole board is given to the ordinary user of run_piped(other_user=True).
        As anyone else nothing changes: that user's own permissions already count."""
        if os.geteuid() != 0:
            return
        os.chmod(self.root, 0o755)
        for top, dirs, files in os.walk(self.root):
            for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                os.lchown(name, OTHER_UID, OTHER_GID)


class Terminal:
    """kestal in an 80x25 pseudo-terminal, its output read by a terminal emulator."""

    def __init__(self, board, *args, cwd=None, env=None, rows=25, cols=80, program=None):
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.child = pexpect.spawn(
            program or KESTAL,
            list(args),
            cwd=cwd or board.path("BBS"),
            env=env or board.env(),
            dimensions=(rows, cols),
        )
        self.raw = b""

    def _pump(self, timeout):
        try:
            data = self.child.read_nonblocking(65536, timeout=timeout)
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            return None
        self.raw += data
        self.stream.feed(data)
        return True

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def text(self):
        return "\n".join(self.rows())

    def wait_for(self, text, timeout=20):
        """Waits until `text` shows somewhere on the screen; returns (row, col), 1-based."""
        deadline = time.time() + timeout
        while True:
            for r, line in enumerate(self.screen.display):
                c = line.find(text)
                if c >= 0:
                    return r + 1, c + 1
            if time.time() > deadline:
                raise AssertionError("%r not on screen; screen:\n%s\nraw tail: %r" % (text, self.text(), self.raw[-400:]))
            if self._pump(0.1) is None:
                # Output ended: one last look at the screen.
                for r, line in enumerate(self.screen.display):
                    c = line.find(text)
                    if c >= 0:
                        return r + 1, c + 1
                raise AssertionError("program ended before %r; screen:\n%s\nraw tail: %r" % (text, self.text(), self.raw[-400:]))

    def send(self, data):
        self.child.send(data)

    def wait_exit(self, timeout=30):
        deadline = time.time() + timeout
        while self._pump(0.2) is not None:
            if time.time() > deadline:
                raise AssertionError("program did not end; screen:\n%s" % self.text())
        self.child.close()
        return self.child.exitstatus

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)


class BoardTest(unittest.TestCase):
    """A test case with a fresh board per test."""

    def setUp(self):
        if not KESTAL or not os.path.exists(KESTAL):
            self.fail("KESTAL_BIN does not name the built program")
        self.board = Board()
        self.addCleanup(self.board.cleanup)

    def boards(self, count):
        """The test's board and count - 1 more, for work shared out over copies."""
        extra = [Board() for _ in range(count - 1)]
        for board in extra:
            self.addCleanup(board.cleanup)
        return [self.board] + extra


def main():
    unittest.main(verbosity=2)
