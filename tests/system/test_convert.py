"""End-to-end: /C repacks listed archives with the real archivers named by the
example conversion table, and renames their entries."""

import os
import resource
import shutil
import signal
import subprocess
import tempfile

from kestal_harness import KESTAL, SOURCE, BoardTest, control_file, crlf, main

AREA = "FILES/NEW"

# Archive name -> (tool command that packs the files, files it holds).
ARCHIVES = {
    "FOO.ARJ": (["arj", "a", "-y"], {"README.TXT": b"Foo tools\r\n", "FOO.EXE": bytes(range(256)) * 4}),
    "BAR.ARC": (["arc", "a"], {"BAR.DOC": b"Bar manual\r\n" * 20}),
    "BAZ.LZH": (["lha", "a"], {"BAZ.TXT": b"baz\r\n", "BAZ.DAT": b"\x00\x1a\xff" * 100}),
    "QUX.ZIP": (["zip", "-q"], {"QUX.TXT": b"already a zip\r\n"}),
    "ZOT.7Z": (["7z", "a", "-bd"], {"ZOT.TXT": b"seven\r\n" * 30}),
}

# Names that would run commands of their own if they reached the shell unquoted.
HOSTILE = ["A;touch${IFS}PWNED;.ARJ", "$(touch${IFS}PWNED2).ARJ", "`touch${IFS}PWNED3`.ARJ"]


def make_archive(directory, name, tool, files):
    """Packs `files` (names may hold folders) into directory/name with the real archiver."""
    with tempfile.TemporaryDirectory() as work:
        for file_name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(work, file_name)), exist_ok=True)
            with open(os.path.join(work, file_name), "wb") as f:
                f.write(data)
        target = os.path.join(directory, name)
        subprocess.run(tool + [target] + sorted(files), cwd=work, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert os.path.exists(target), name


def zip_contents(path):
    """The files of a zip archive, as the real unzip extracts them."""
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["unzip", "-qq", path, "-d", out], check=True, stdin=subprocess.DEVNULL)
        result = {}
        for root, _, names in os.walk(out):
            for n in names:
                with open(os.path.join(root, n), "rb") as f:
                    result[os.path.relpath(os.path.join(root, n), out)] = f.read()
        return result


class ConvertBoardTest(BoardTest):
    """A board with one area, C:\\FILES\\NEW, and the shipped conversion table."""

    TOOLS = ("zip", "unzip", "arj", "arc", "lha", "7z")

    def setUp(self):
        super().setUp()
        for tool in self.TOOLS:
            if not shutil.which(tool):
                self.fail("archiver %s is not installed (scripts/install-deps.sh test)" % tool)
        b = self.board
        b.write("BBS/KESTAL.CTL", control_file())
        b.write("BBS/FLSEARCH.CTL", crlf("C:\\FILES\\NEW New_Files"))
        shutil.copy(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), b.path("BBS/KESTAL.CNV"))
        os.makedirs(b.path(AREA))

    def run_convert(self):
        transcript, status, stderr = self.board.run_piped("/C", "/L", "/A")
        self.assertEqual(status, 0, stderr)
        return transcript


class ConvertRun(ConvertBoardTest):

    def test_repacks_every_known_type_and_keeps_descriptions(self):
        b = self.board
        for name, (tool, files) in ARCHIVES.items():
            make_archive(b.path(AREA), name, tool, files)
        qux_before = b.read(AREA + "/QUX.ZIP")
        b.write(AREA + "/FILES.BBS", crlf(
            "FOO.ARJ      Foo tools, with a manual",
            "BAR.ARC      Bar manual",
            "BAZ.LZH      Baz data files",
            "QUX.ZIP      Already the standard type",
            "ZOT.7Z       Seven files",
        ))

        transcript = self.run_convert()

        self.assertIn("Checking for archives to convert in C:\\FILES\\NEW", transcript)
        self.assertIn("Calling archive program.", transcript)
        self.assertIn("Command: arj x -y '%s'" % b.path(AREA + "/FOO.ARJ"), transcript)
        self.assertIn("Command: zip -q -r '%s'.ZIP ." % b.path(AREA + "/FOO"), transcript)
        for name in ("FOO", "BAR", "BAZ", "ZOT"):
            old = [n for n in ARCHIVES if n.startswith(name)][0]
            self.assertFalse(b.exists(AREA + "/" + old), old)
            self.assertEqual(zip_contents(b.path(AREA + "/%s.ZIP" % name)), ARCHIVES[old][1], name)
        self.assertEqual(b.read(AREA + "/QUX.ZIP"), qux_before)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), [
            "BAR.ZIP      Bar manual",
            "BAZ.ZIP      Baz data files",
            "FOO.ZIP      Foo tools, with a manual",
            "QUX.ZIP      Already the standard type",
            "ZOT.ZIP      Seven files",
        ])
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_archive_that_fails_to_extract_keeps_its_file_and_entry(self):
        b = self.board
        b.write(AREA + "/BROKEN.ARJ", b"this is no archive\r\n")
        make_archive(b.path(AREA), "GOOD.ARC", ["arc", "a"], {"GOOD.TXT": b"good\r\n"})
        b.write(AREA + "/FILES.BBS", crlf("BROKEN.ARJ   Damaged upload", "GOOD.ARC     Good one"))

        self.run_convert()

        self.assertEqual(b.read(AREA + "/BROKEN.ARJ"), b"this is no archive\r\n")
        self.assertFalse(b.exists(AREA + "/BROKEN.ZIP"))
        self.assertEqual(zip_contents(b.path(AREA + "/GOOD.ZIP")), {"GOOD.TXT": b"good\r\n"})
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"),
                         ["BROKEN.ARJ   Damaged upload", "GOOD.ZIP     Good one"])
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_old_archive_stays_when_the_listing_cannot_be_written(self):
        b = self.board
        make_archive(b.path(AREA), "FOO.ARJ", ["arj", "a", "-y"], {"FOO.TXT": b"foo\r\n"})
        old_archive = b.read(AREA + "/FOO.ARJ")
        others = ["F%04d.TXT" % i for i in range(1000)]
        for name in others:
            b.write(AREA + "/" + name, b"text")
        b.write(AREA + "/FILES.BBS", crlf("FOO.ARJ      Foo tools",
                                          *("%s    Text file number %s" % (n, n[1:5]) for n in others)))
        listing = b.read(AREA + "/FILES.BBS")
        self.assertGreater(len(listing), 32 * 1024)

        def small_disk():
            # No file above 32 KB: the archivers' work is written, the listing is not.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (32 * 1024, resource.RLIM_INFINITY))

        proc = subprocess.run([KESTAL, "/C", "/L", "/A", "/N", "/X"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=b.path("BBS"), env=b.env(), preexec_fn=small_disk,
                              timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        transcript = proc.stdout.decode("utf-8", "replace")
        self.assertIn("Command: zip -q", transcript)  # the new archive was made
        # The listing on disk still names the old archive, which is there as it was;
        # the new one, named by nothing, is gone.
        self.assertEqual(b.read(AREA + "/FILES.BBS"), listing)
        self.assertEqual(b.read(AREA + "/FOO.ARJ"), old_archive)
        self.assertFalse(b.exists(AREA + "/FOO.ZIP"))
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_shell_metacharacters_in_names_run_nothing_but_the_archiver(self):
        b = self.board
        files = {"INSIDE.TXT": b"inside\r\n"}
        for name in HOSTILE:
            make_archive(b.path(AREA), name, ["arj", "a", "-y"], files)
        b.write(AREA + "/FILES.BBS", crlf(*("%s Odd name" % n for n in HOSTILE)))

        self.run_convert()

        for root, dirs, names in os.walk(b.root):
            for n in names + dirs:
                self.assertNotIn(n, ("PWNED", "PWNED2", "PWNED3"), root)
        expected = sorted(n[:-4] + ".ZIP" for n in HOSTILE)
        for name in expected:
            self.assertEqual(zip_contents(b.path(AREA + "/" + name)), files, name)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), ["%s Odd name" % n for n in expected])


if __name__ == "__main__":
    main()
