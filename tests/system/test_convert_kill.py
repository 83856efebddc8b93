"""End-to-end: a conversion run killed at each of its system calls in turn
leaves every listed entry with its file, and every archive complete: the old
one with its entry, or the new one with its entry, at worst both files. The
next run puts right what the killed one left: each archive once, listed once."""

import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_harness  # noqa: E402
from kestal_harness import KESTAL, SOURCE, BoardTest, control_file, crlf, main  # noqa: E402
from test_convert import make_archive, zip_contents  # noqa: E402
from test_convert_stop import PipedRun, live_group_members  # noqa: E402

AREA = "FILES/NEW"
MEMBERS = {"FOO.EXE": b"MZ" + bytes(range(256)) * 8, "README.TXT": b"Foo tools\r\n"}
OLD_LISTING = ["FOO.ARJ    Foo tools, described by hand", "NOTES.TXT  Notes"]
NEW_LISTING = ["FOO.ZIP    Foo tools, described by hand", "NOTES.TXT  Notes"]

# The calls by which a process changes what another process finds on disk. A
# kill before any other call (a read, a stat, a close, an fsync, a chdir) leaves
# the same files as a kill before the next of these, so only these are tried.
CHANGES_FILES = frozenset({
    "open", "openat", "creat", "write", "pwrite64", "writev", "rename", "renameat", "renameat2", "unlink",
    "unlinkat", "mkdir", "mkdirat", "rmdir", "link", "linkat", "symlink", "symlinkat", "truncate", "ftruncate",
    "chmod", "fchmod", "fchmodat", "chown", "fchown", "fchownat", "lchown", "utimensat", "utime", "utimes",
    "clone", "clone3", "fork", "vfork", "execve",
})


class AllBut:
    """The skip set of a sweep: every call except `wanted`."""

    def __init__(self, wanted):
        self.wanted = wanted

    def __contains__(self, name):
        return name not in self.wanted


class KilledWhileConverting(BoardTest):
    def setUp(self):
        super().setUp()
        for tool in ("zip", "unzip", "arj"):
            if not shutil.which(tool):
                self.fail("archiver %s is not installed (scripts/install-deps.sh test)" % tool)
        os.makedirs(self.board.path(AREA))
        make_archive(self.board.path(AREA), "FOO.ARJ", ["arj", "a", "-y"], MEMBERS)
        self.old_archive = self.board.read(AREA + "/FOO.ARJ")
        # (listing names the new archive, old archive there, new archive there)
        # for every run judged.
        self.states = set()

    def prepare(self, board):
        board.write("BBS/KESTAL.CTL", control_file())
        shutil.copy(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), board.path("BBS/KESTAL.CNV"))
        self.reset(board)

    def reset(self, board):
        shutil.rmtree(board.path(AREA), ignore_errors=True)
        shutil.rmtree(board.path("BBS/KSTTMP"), ignore_errors=True)
        board.write(AREA + "/FOO.ARJ", self.old_archive)
        board.write(AREA + "/NOTES.TXT", b"notes\r\n")
        board.write(AREA + "/FILES.BBS", crlf(*OLD_LISTING))

    def check(self, board, label):
        lines = board.listing_lines(AREA + "/FILES.BBS")
        self.assertIn(lines, (OLD_LISTING, NEW_LISTING), label)
        has_old, has_new = board.exists(AREA + "/FOO.ARJ"), board.exists(AREA + "/FOO.ZIP")
        for line in lines:
            self.assertTrue(board.exists(AREA + "/" + line.split()[0]), "%s: %s has no file" % (label, line))
        if has_old:
            self.assertEqual(board.read(AREA + "/FOO.ARJ"), self.old_archive, label)
        if has_new:
            self.assertEqual(zip_contents(board.path(AREA + "/FOO.ZIP")), MEMBERS, label)
        self.states.add((lines == NEW_LISTING, has_old, has_new))

    def check_then_run_again(self, board, label, argv):
        """What the killed run left, then what the next run makes of it: each
        archive once, listed once."""
        self.check(board, label)
        out, status, err = board.run_piped(*argv[1:])
        label += " and run again:\n" + out[-1500:]
        self.assertEqual(status, 0, label + err)
        self.assertEqual(board.listing_lines(AREA + "/FILES.BBS"), NEW_LISTING, label)
        self.assertFalse(board.exists(AREA + "/FOO.ARJ"), label)
        self.assertEqual(zip_contents(board.path(AREA + "/FOO.ZIP")), MEMBERS, label)
        # (An archiver killed on its own may leave a work file of its own beside them.)
        self.assertEqual([n for n in os.listdir(board.path(AREA)) if n.startswith("FOO.")], ["FOO.ZIP"], label)
        self.assertFalse(board.exists("BBS/KSTTMP"), label)

    def test_every_entry_keeps_its_file_at_every_call(self):
        argv = [KESTAL, "/L", "/A", "/C", "/N", "/X", "/F-C:\\FILES\\NEW"]
        sites = []
        for board in self.boards(kill_harness.parallel_sites()):
            self.prepare(board)
            sites.append(kill_harness.Site(argv, board.path("BBS"), board.env(),
                                           lambda board=board: self.reset(board),
                                           lambda label, board=board: self.check_then_run_again(board, label, argv)))
        kills = kill_harness.sweep(sites, skip=AllBut(CHANGES_FILES))
        self.assertGreater(kills, 20)
        # The kills found the run before the new archive, before the listing
        # naming it was written (both archives), and between that write and the
        # old archive's deletion.
        for state in ((False, True, False), (False, True, True), (True, True, True)):
            self.assertIn(state, self.states)

        # Left alone, the run ends with the new archive and its entry only.
        self.reset(self.board)
        self.board.run_piped(*argv[1:])
        self.states.clear()
        self.check(self.board, "run to its end")
        self.assertEqual(self.states, {(True, False, True)})


    def test_archiver_still_running_after_the_kill(self):
        """The run is killed while its create command still runs (archivers have
        a process group of their own and live on). While it runs, the next run
        neither lists, converts to nor removes the new archive, and says so;
        once it has ended, a further run leaves what a clean run leaves."""
        b = self.board
        self.prepare(b)
        pid_file, go_file = b.path("ARCHIVER.PID"), b.path("ARCHIVER.GO")
        # The create command (its shell's process id, its group's, written down)
        # writes part of the archive, waits for the go, then makes the whole one.
        b.write("MAKEZIP.SH", ("printf PK > \"$1.ZIP\"\nwhile [ ! -e %s ]; do sleep 0.05; done\n"
                               "rm -f \"$1.ZIP\"\nexec zip -q -r \"$1.ZIP\" .\n" % go_file).encode())
        create = "<echo $$ > %s; sh %s %%" % (pid_file, b.path("MAKEZIP.SH"))
        b.write("BBS/KESTAL.CNV", b.read("BBS/KESTAL.CNV").replace(b"<zip -q -r %.ZIP .", create.encode(), 1))
        argv = ["/L", "/A", "/C", "/N", "/X", "/F-C:\\FILES\\NEW"]
        killed = PipedRun(b, *argv)
        group = None
        try:
            deadline = time.time() + 60
            while not (os.path.exists(pid_file) and b.exists(AREA + "/FOO.ZIP")):
                self.assertLess(time.time(), deadline, killed.text()[-2000:])
                time.sleep(0.02)
            with open(pid_file) as f:
                group = int(f.read())
            killed.proc.send_signal(signal.SIGKILL)
            killed.proc.wait(timeout=60)

            out, status, err = b.run_piped(*argv)
            self.assertEqual(status, 0, out + err)
            self.assertIn("C:\\FILES\\NEW\\FOO.ZIP is left alone: a run that was stopped was making it, and an "
                          "archiver it started is still running.", out)
            self.assertIn("FOO.ARJ is not converted: a run that was stopped was making FOO.ZIP, and an archiver it "
                          "started is still running.", out)
            self.assertNotIn("File name not in FILES.BBS:  FOO.ZIP", out)
            self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), OLD_LISTING)
            self.assertEqual(b.read(AREA + "/FOO.ARJ"), self.old_archive)
            self.assertTrue(b.exists(AREA + "/FOO.ZIP"))
            self.assertTrue(live_group_members(group), "the archiver ended too soon")
        finally:
            b.write("ARCHIVER.GO", b"")
            if group is not None:
                deadline = time.time() + 30
                while live_group_members(group) and time.time() < deadline:
                    time.sleep(0.05)
                if live_group_members(group):
                    os.killpg(group, signal.SIGKILL)
            # The archiver holds the killed run's output too.
            killed.finish()
            if not killed.reader.is_alive():
                killed.proc.stdout.close()
        self.assertFalse(live_group_members(group))

        # The archiver has ended: the next run clears it away and converts again.
        out, status, err = b.run_piped(*argv)
        self.assertEqual(status, 0, out + err)
        self.assertIn("C:\\FILES\\NEW\\FOO.ZIP is removed: a run that was stopped made it from FOO.ARJ", out)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), NEW_LISTING, out)
        self.assertFalse(b.exists(AREA + "/FOO.ARJ"), out)
        self.assertEqual(zip_contents(b.path(AREA + "/FOO.ZIP")), MEMBERS, out)
        self.assertEqual(sorted(os.listdir(b.path(AREA))), ["FILES.BBS", "FOO.ZIP", "NOTES.TXT"])
        self.assertFalse(b.exists("BBS/KSTTMP"), out)


if __name__ == "__main__":
    main()
