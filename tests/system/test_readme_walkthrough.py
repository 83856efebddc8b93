"""The README's walkthrough, done as a new user does it: its marked command
blocks are run in order, as one shell script, in a scratch home directory
with the built program as `kestal` on PATH; the files it says the runs leave
are compared with the blocks it shows them in.

Markers (HTML comments, which a reader of the rendered page does not see):
`<!-- walkthrough -->` before a ```sh block to run, and
`<!-- walkthrough result: PATH -->` before a ```text block that PATH, relative
to the directory the commands stand in at that point, must then hold."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, SOURCE, main  # noqa: E402

MARKER = re.compile(r"^<!-- walkthrough(?: result: (?P<path>\S+))? -->\n```(?P<kind>\w+)\n(?P<body>.*?)^```$",
                    re.M | re.S)


def walkthrough_steps(readme):
    """[(None, commands) or (path, expected lines)] in the README's order."""
    steps = []
    for found in MARKER.finditer(readme):
        path, kind, body = found.group("path"), found.group("kind"), found.group("body")
        if path is None:
            assert kind == "sh", "a walkthrough command block is ```sh, not ```%s" % kind
            steps.append((None, body))
        else:
            steps.append((path, body.splitlines()))
    return steps


class Walkthrough(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            self.steps = walkthrough_steps(f.read())
        self.home = tempfile.mkdtemp(prefix="kestal-walkthrough-")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        bin_dir = os.path.join(self.home, ".bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(KESTAL), os.path.join(bin_dir, "kestal"))
        self.snapshots = os.path.join(self.home, ".snapshots")
        os.makedirs(self.snapshots)
        self.env = {
            "HOME": self.home,
            "PATH": bin_dir + ":/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0"),
            "WALKTHROUGH_SNAPSHOTS": self.snapshots,
        }

    def run_walkthrough(self):
        """One script of every command block; where the README shows a file,
        a copy of it is taken at that point for the comparison."""
        script = ["set -euo pipefail"]
        expected = []
        for path, content in self.steps:
            if path is None:
                script.append(content)
            else:
                script.append('cp -- "%s" "$WALKTHROUGH_SNAPSHOTS/%d"' % (path, len(expected)))
                expected.append((path, content))
        proc = subprocess.run(["bash", "-c", "\n".join(script)], cwd=self.home, env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
        self.transcript = proc.stdout.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, self.transcript)
        return expected

    def test_walkthrough_does_what_the_readme_says(self):
        self.assertGreaterEqual(len(self.steps), 8, "the README's walkthrough markers are gone")
        expected = self.run_walkthrough()
        for number, (path, lines) in enumerate(expected):
            with self.subTest(shown=number, file=path):
                with open(os.path.join(self.snapshots, str(number)), "rb") as f:
                    data = f.read()
                self.assertTrue(data.endswith(b"\r\n"), data[-40:])
                self.assertEqual(data.decode("cp437").split("\r\n")[:-1], lines, self.transcript)

        # What the prose around the blocks promises.
        board = os.path.join(self.home, "bbs")
        self.assertFalse(os.path.exists(os.path.join(board, "files", "games", "OLDJUNK.TMP")))
        for area in ("utils", "games"):
            self.assertTrue(os.path.exists(os.path.join(board, "files", area, "FILES.BAK")))
        with open(os.path.join(board, "nightly.log"), "rb") as f:
            nightly = f.read().decode("utf-8")
        self.assertIn("Run summary:\n", nightly)
        self.assertIn("  Total: 2 areas, 0 entries removed (0 blank, 0 repeated, 0 dead), 1 file described", nightly)
        # The door with nobody on its line says so (test_door_run shows that it
        # touches no area).
        with open(os.path.join(board, "door.log"), "rb") as f:
            self.assertEqual(f.read(), b"Carrier lost -- Returning to the BBS.\n")


if __name__ == "__main__":
    main()
