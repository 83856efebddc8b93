"""The files Kestal rewrites, under what boards throw at them: two runs on one
area, work files left by killed runs, linked listings, modes and owners,
read-only listings, full disks, areas that vanish or are no directory, and runs
killed at every system call of a check."""

import fcntl
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_harness  # noqa: E402
from kestal_harness import KESTAL, BoardTest, control_file, crlf, main, needs_root  # noqa: E402

FAREWELL = "Thank you for using Kestal 1.70"
DEAD_QUESTION = "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]"
MISSING_QUESTION = "C to create, A to abort, Q to quit [C/a/q]"
NOBODY = 65534  # user and group nobody / nogroup
PASSED_OVER = " - the area is passed over in this run."
WORK_FILE = re.compile(r"^(\.kestal-[0-9a-f]{8}\.tmp|KSTS\.TMP)$")


def entry(name, description):
    """A listing line in the program's own layout: description from column 14."""
    return name + " " * max(1, 13 - len(name)) + description


def dos(*parts):
    return "\\".join(parts)


class SafetyTest(BoardTest):
    """Areas under C:\\FILES, one header line, *.ZIP described automatically."""

    def setUp(self):
        super().setUp()
        self.setup_board(self.board)

    @staticmethod
    def setup_board(board):
        board.write("BBS/KESTAL.CTL", control_file(header_lines=1))
        board.write("BBS/KESTAL.FDS", crlf("*.ZIP Zip archive", "---"))

    def area(self, name, listing=None, files=(), board=None):
        board = board or self.board
        os.makedirs(board.path("FILES/" + name), exist_ok=True)
        if listing is not None:
            board.write("FILES/%s/FILES.BBS" % name, listing if isinstance(listing, bytes) else crlf(*listing))
        for f in files:
            board.write("FILES/%s/%s" % (name, f), b"data of " + f.encode())

    def areas(self, *names):
        self.board.write("BBS/FLSEARCH.CTL", crlf(*(dos("C:", "FILES", n) for n in names)))

    def run_kestal(self, *args, keys=b"", env=None, preexec_fn=None, timeout=300, program=KESTAL):
        """A run with a transcript; returns its lines. It always ends with status 0."""
        proc = subprocess.run([program, *args], input=keys, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=self.board.path("BBS"), env=env or self.board.env(), preexec_fn=preexec_fn,
                              timeout=timeout)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        return proc.stdout.decode("utf-8", "replace").split("\n")

    def until_farewell(self, lines):
        """The lines of the run itself, without the notes repeated after it."""
        self.assertIn(FAREWELL, lines)
        return lines[:lines.index(FAREWELL)]

    def entries_in(self, relative):
        """The work files (and their leftovers) in a directory of the board."""
        return sorted(n for n in os.listdir(self.board.path(relative)) if WORK_FILE.match(n))

    def attributes(self, relative):
        st = os.lstat(self.board.path(relative))
        return stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid


class TwoRunsAtOnce(SafetyTest):
    def hold(self, relative):
        """Locks an area's directory as another run of Kestal would; returns the descriptor."""
        fd = os.open(self.board.path(relative), os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, fd)
        fcntl.flock(fd, fcntl.LOCK_EX)
        return fd

    def test_describing_and_sorting_together_lose_nothing(self):
        rng = random.Random(11)
        names = ["F%04d.ZIP" % i for i in range(3000)]
        added = ["NEW%02d.ZIP" % i for i in range(10)]
        listed = [entry(n, "file number %s" % n[1:5]) for n in names]
        rng.shuffle(listed)
        self.area("A", files=names + added)
        listing = crlf("Header", *listed)
        expected = sorted(listed + [entry(n, "Zip archive") for n in added])

        def start(*opts):
            return subprocess.Popen([KESTAL, "/L", *opts, "/F-C:\\FILES\\A"], cwd=self.board.path("BBS"),
                                    env=self.board.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)

        # The sort is started at a random moment of the describing run, whose
        # write-back it would otherwise overwrite now and then.
        self.board.write("FILES/A/FILES.BBS", listing)
        began = time.monotonic()
        start("/A", "/X").communicate(timeout=300)
        describing = time.monotonic() - began
        waited = 0
        for attempt in range(40):
            self.board.write("FILES/A/FILES.BBS", listing)
            runs = [start("/A", "/X")]
            time.sleep(rng.uniform(0, describing))
            runs.append(start("/S"))
            outputs = [run.communicate(timeout=300)[0].decode("utf-8", "replace") for run in runs]
            self.assertEqual([run.returncode for run in runs], [0, 0])
            lines = self.board.listing_lines("FILES/A/FILES.BBS")
            self.assertEqual(lines[0], "Header", "attempt %d" % attempt)
            self.assertEqual(sorted(lines[1:]), expected, "attempt %d lost or doubled entries" % attempt)
            self.assertNotIn(PASSED_OVER, "".join(outputs))
            self.assertNotIn("Could not rewrite", "".join(outputs))
            waited += sum("Another run of Kestal is working on C:\\FILES\\A - waiting for it..." in out
                          for out in outputs)
        # Not asserted, since it depends on timing: how often the runs met.
        print("runs that waited for the other: %d in 40 rounds" % waited, file=sys.stderr)

    def test_area_in_use_is_waited_for_then_passed_over(self):
        self.area("A", ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP"])
        self.area("B", ["Header", "D.ZIP d", "C.ZIP c"], files=["C.ZIP", "D.ZIP"])
        self.areas("A", "B")
        before = self.board.read("FILES/A/FILES.BBS")
        self.hold("FILES/A")
        lines = self.until_farewell(self.run_kestal("/L", "/A", env=self.board.env(KESTAL_LOCK_WAIT="1")))
        self.assertEqual(lines.count("Another run of Kestal is working on C:\\FILES\\A - waiting for it..."), 1)
        self.assertIn("C:\\FILES\\A was still in use by another run of Kestal after 1 second" + PASSED_OVER, lines)
        self.assertNotIn("Sorting FILES.BBS in C:\\FILES\\A", lines)
        self.assertEqual(self.board.read("FILES/A/FILES.BBS"), before)
        self.assertFalse(self.board.exists("FILES/A/FILES.BAK"))
        self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), ["Header", "C.ZIP c", "D.ZIP d"])

    def test_run_goes_on_when_the_other_lets_go(self):
        self.area("A", ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP"])
        fd = self.hold("FILES/A")
        timer = threading.Timer(1.0, fcntl.flock, (fd, fcntl.LOCK_UN))
        timer.start()
        self.addCleanup(timer.cancel)
        lines = self.until_farewell(self.run_kestal("/L", "/S", "/F-C:\\FILES\\A"))
        self.assertEqual(lines.count("Another run of Kestal is working on C:\\FILES\\A - waiting for it..."), 1)
        self.assertFalse(any(PASSED_OVER in line for line in lines), lines)
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), ["Header", "A.ZIP a", "B.ZIP b"])

    def test_killed_run_leaves_no_lock(self):
        self.area("A", ["Header", "B.ZIP b", entry("GONE.ZIP", "gone")], files=["B.ZIP"])
        run = subprocess.Popen([KESTAL, "/L", "/F-C:\\FILES\\A"], cwd=self.board.path("BBS"), env=self.board.env(),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = b""
        while DEAD_QUESTION.encode() not in seen:
            chunk = run.stdout.read1(4096)
            self.assertTrue(chunk, "the run ended before its question: %r" % seen)
            seen += chunk
        run.kill()
        run.communicate()
        lines = self.run_kestal("/L", "/S", "/F-C:\\FILES\\A", env=self.board.env(KESTAL_LOCK_WAIT="0"))
        self.assertFalse(any("Another run" in line for line in lines), lines)
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), ["Header", "B.ZIP b", entry("GONE.ZIP", "gone")])
        self.assertEqual(self.entries_in("FILES/A"), [])


class Leftovers(SafetyTest):
    def test_work_file_of_a_killed_run_is_removed_by_the_next(self):
        kill_harness.require_strace()
        # Killed as the first file is flushed: its work file is written, not yet
        # renamed. The backup's is a hidden one; the listing's is KSTS.TMP.
        cases = ((("/S",), r"^\.kestal-[0-9a-f]{8}\.tmp$", "KSTS.TMP"),
                 (("/S", "/N"), r"^KSTS\.TMP$", ".kestal-0123abcd.tmp"))
        for opts, left_behind, stale in cases:
            with self.subTest(opts=opts):
                shutil.rmtree(self.board.path("FILES/A"), ignore_errors=True)
                self.area("A", ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP"])
                argv = [KESTAL, "/L", *opts, "/F-C:\\FILES\\A"]
                self.assertTrue(kill_harness.run_killed_at(argv, self.board.path("BBS"), self.board.env(), "fsync", 1))
                left = self.entries_in("FILES/A")
                self.assertEqual(len(left), 1, left)
                self.assertRegex(left[0], left_behind)
                self.board.write("FILES/A/" + stale, "a stale work file\r\n")
                self.board.write("FILES/A/.kestal-notes.txt", "not a work file\r\n")

                self.run_kestal(*argv[1:])
                self.assertEqual(self.entries_in("FILES/A"), [])
                self.assertTrue(self.board.exists("FILES/A/.kestal-notes.txt"))
                self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), ["Header", "A.ZIP a", "B.ZIP b"])
                if "/N" not in opts:
                    self.assertEqual(self.board.listing_lines("FILES/A/FILES.BAK"), ["Header", "B.ZIP b", "A.ZIP a"])


class LinkedListings(SafetyTest):
    def test_linked_listing_is_rewritten_where_it_points(self):
        self.area("A", files=["A.ZIP", "B.ZIP", "C.ZIP"])
        self.board.write("LISTS/AREA-A.BBS", crlf("Header", "B.ZIP b", "A.ZIP a"))
        os.chmod(self.board.path("LISTS/AREA-A.BBS"), 0o640)
        os.symlink("../../LISTS/AREA-A.BBS", self.board.path("FILES/A/FILES.BBS"))
        lines = self.until_farewell(self.run_kestal("/L", "/A", "/F-C:\\FILES\\A"))
        self.assertIn("Sorting FILES.BBS in C:\\FILES\\A", lines)
        self.assertEqual(os.readlink(self.board.path("FILES/A/FILES.BBS")), "../../LISTS/AREA-A.BBS")
        self.assertEqual(self.board.listing_lines("LISTS/AREA-A.BBS"),
                         ["Header", "A.ZIP a", "B.ZIP b", entry("C.ZIP", "Zip archive")])
        self.assertEqual(self.attributes("LISTS/AREA-A.BBS")[0], 0o640)
        backup = os.lstat(self.board.path("FILES/A/FILES.BAK"))
        self.assertTrue(stat.S_ISREG(backup.st_mode))
        self.assertEqual(stat.S_IMODE(backup.st_mode), 0o640)
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BAK"), ["Header", "B.ZIP b", "A.ZIP a"])
        self.assertEqual(self.entries_in("FILES/A") + self.entries_in("LISTS"), [])

    def test_link_loop_and_dead_link_are_reported_and_left_alone(self):
        self.area("LOOP", files=["A.ZIP"])
        self.area("DEAD", files=["A.ZIP"])
        self.area("GOOD", ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP"])
        os.symlink("FILES.BBS", self.board.path("FILES/LOOP/FILES.BBS"))
        os.symlink("../GONE/FILES.BBS", self.board.path("FILES/DEAD/FILES.BBS"))
        self.areas("LOOP", "DEAD", "GOOD")
        for opts, keys in ((("/A",), b""), ((), b"CC"), (("/S",), b"")):
            lines = self.until_farewell(self.run_kestal("/L", *opts, keys=keys))
            self.assertIn("Cannot follow the link C:\\FILES\\LOOP\\FILES.BBS: Too many levels of symbolic links" +
                          PASSED_OVER, lines)
            self.assertIn("Cannot follow the link C:\\FILES\\DEAD\\FILES.BBS: No such file or directory" +
                          PASSED_OVER, lines)
            self.assertNotIn(MISSING_QUESTION, lines)
            self.assertEqual(os.readlink(self.board.path("FILES/LOOP/FILES.BBS")), "FILES.BBS")
            self.assertEqual(os.readlink(self.board.path("FILES/DEAD/FILES.BBS")), "../GONE/FILES.BBS")
            self.assertEqual(self.board.listing_lines("FILES/GOOD/FILES.BBS"), ["Header", "A.ZIP a", "B.ZIP b"],
                             opts)
            self.assertFalse(self.board.exists("GONE"))


@needs_root("gives listings to other users and runs the program as one")
class ModesAndOwners(SafetyTest):
    # (area, mode, owner, group): the listing as the sysop left it.
    LISTINGS = [("M600", 0o600, 0, 0), ("M640", 0o640, NOBODY, NOBODY), ("M664", 0o664, NOBODY, 0)]

    def setup_listings(self):
        for name, mode, owner, group in self.LISTINGS:
            self.area(name, ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP", "C.ZIP"])
            os.chown(self.board.path("FILES/%s/FILES.BBS" % name), owner, group)
            os.chmod(self.board.path("FILES/%s/FILES.BBS" % name), mode)
        self.area("RO", ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP", "C.ZIP"])
        os.chmod(self.board.path("FILES/RO/FILES.BBS"), 0o444)
        self.areas(*[listing[0] for listing in self.LISTINGS], "RO")

    def assert_kept(self, lines):
        for name, mode, owner, group in self.LISTINGS:
            for leaf in ("FILES.BBS", "FILES.BAK"):
                self.assertEqual(self.attributes("FILES/%s/%s" % (name, leaf)), (mode, owner, group), (name, leaf))
            self.assertEqual(self.entries_in("FILES/" + name), [])
        self.assertEqual(self.board.listing_lines("FILES/RO/FILES.BBS"), ["Header", "B.ZIP b", "A.ZIP a"])
        self.assertEqual(self.attributes("FILES/RO/FILES.BBS"), (0o444, 0, 0))
        self.assertEqual(self.attributes("FILES/RO/FILES.BAK"), (0o444, 0, 0))
        self.assertEqual(self.board.read("FILES/RO/FILES.BAK"), self.board.read("FILES/RO/FILES.BBS"))
        run = self.until_farewell(lines)
        self.assertEqual(run.count("C:\\FILES\\RO\\FILES.BBS is read-only - it is left as it is and the area is "
                                   "passed over in this run."), 1)
        self.assertFalse(any(line.endswith("C:\\FILES\\RO") for line in run if "Backing" not in line), run)

    def test_check_and_sort_keep_mode_and_owner(self):
        self.setup_listings()
        lines = self.run_kestal("/L", "/A")
        for name, *_ in self.LISTINGS:
            self.assertEqual(self.board.listing_lines("FILES/%s/FILES.BBS" % name),
                             ["Header", "A.ZIP a", "B.ZIP b", entry("C.ZIP", "Zip archive")])
        self.assert_kept(lines)

    def test_sort_only_keeps_mode_and_owner(self):
        self.setup_listings()
        lines = self.run_kestal("/L", "/S")
        for name, *_ in self.LISTINGS:
            self.assertEqual(self.board.listing_lines("FILES/%s/FILES.BBS" % name), ["Header", "A.ZIP a", "B.ZIP b"])
        self.assert_kept(lines)

    def test_run_as_another_user(self):
        """A user who may not write a listing in a directory they may write leaves it alone; one who may
        write it keeps its mode and the group they belong to, and becomes its owner."""
        for relative in ("", "FILES"):
            os.makedirs(self.board.path(relative), exist_ok=True)
            os.chmod(self.board.path(relative), 0o755)
        listings = {"ROOTS": (0o644, 0, 0), "MINE": (0o600, NOBODY, NOBODY), "GROUP": (0o664, 0, NOBODY)}
        for name, (mode, owner, group) in listings.items():
            self.area(name, ["Header", "B.ZIP b", "A.ZIP a"], files=["A.ZIP", "B.ZIP"])
            os.chown(self.board.path("FILES/" + name), NOBODY, NOBODY)
            os.chown(self.board.path("FILES/%s/FILES.BBS" % name), owner, group)
            os.chmod(self.board.path("FILES/%s/FILES.BBS" % name), mode)
        self.areas(*listings)

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        lines = self.until_farewell(self.run_kestal("/L", "/S", preexec_fn=as_nobody,
                                                    program=self.board.program_for_other_user()))
        self.assertEqual(lines.count("C:\\FILES\\ROOTS\\FILES.BBS is read-only - it is left as it is and the area "
                                     "is passed over in this run."), 1)
        self.assertEqual(self.board.listing_lines("FILES/ROOTS/FILES.BBS"), ["Header", "B.ZIP b", "A.ZIP a"])
        self.assertEqual(self.attributes("FILES/ROOTS/FILES.BBS"), (0o644, 0, 0))
        self.assertEqual(self.attributes("FILES/ROOTS/FILES.BAK"), (0o644, NOBODY, NOBODY))
        for name in ("MINE", "GROUP"):
            self.assertEqual(self.board.listing_lines("FILES/%s/FILES.BBS" % name), ["Header", "A.ZIP a", "B.ZIP b"])
            mode = listings[name][0]
            for leaf in ("FILES.BBS", "FILES.BAK"):
                self.assertEqual(self.attributes("FILES/%s/%s" % (name, leaf)), (mode, NOBODY, NOBODY), (name, leaf))


class Faults(SafetyTest):
    def test_full_disk_while_the_backup_or_the_work_file_is_written(self):
        big = ["F%05d.ZIP %s" % (i, "x" * 40) for i in range(2000)]  # about 100 KB

        def small_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (32 * 1024, resource.RLIM_INFINITY))

        cases = [
            (("/S",), "Cannot write C:\\FILES\\A\\FILES.BAK: File too large",
             "No backup of C:\\FILES\\A\\FILES.BBS" + PASSED_OVER),
            (("/S", "/N"), "Could not rewrite C:\\FILES\\A\\FILES.BBS (Cannot write C:\\FILES\\A\\KSTS.TMP: File too "
             "large); the old listing is kept", None),
            (("/A", "/N", "/X"), "Could not rewrite C:\\FILES\\A\\FILES.BBS (Cannot write C:\\FILES\\A\\KSTS.TMP: File "
             "too large); the old listing is kept", None),
        ]
        for opts, failure, passed_over in cases:
            self.area("A", ["Header", *big], files=["NEW.ZIP"])
            self.board.write("FILES/A/FILES.BAK", crlf("older backup"))
            before = self.board.read("FILES/A/FILES.BBS")
            lines = self.until_farewell(self.run_kestal("/L", *opts, "/F-C:\\FILES\\A", preexec_fn=small_disk))
            self.assertIn(failure, lines)
            if passed_over:
                self.assertIn(passed_over, lines)
            self.assertEqual(self.board.read("FILES/A/FILES.BBS"), before, opts)
            self.assertEqual(self.board.read("FILES/A/FILES.BAK"), crlf("older backup"), opts)
            self.assertEqual(self.entries_in("FILES/A"), [], opts)

    def test_area_directory_removed_during_the_run(self):
        self.area("A", ["Header", "A.ZIP a", entry("GONE.ZIP", "gone")], files=["A.ZIP"])
        self.area("B", ["Header", "D.ZIP d", "C.ZIP c"], files=["C.ZIP", "D.ZIP"])
        self.areas("A", "B")
        run = subprocess.Popen([KESTAL, "/L", "/N"], cwd=self.board.path("BBS"), env=self.board.env(),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        seen = b""
        while DEAD_QUESTION.encode() not in seen:
            chunk = run.stdout.read1(4096)
            self.assertTrue(chunk, "the run ended before its question: %r" % seen)
            seen += chunk
        shutil.rmtree(self.board.path("FILES/A"))
        out, err = run.communicate(b"R", timeout=300)
        self.assertEqual(run.returncode, 0, err)
        lines = self.until_farewell((seen + out).decode("utf-8", "replace").split("\n"))
        self.assertIn("Could not rewrite C:\\FILES\\A\\FILES.BBS (Cannot create C:\\FILES\\A\\KSTS.TMP: No such file "
                      "or directory); the old listing is kept", lines)
        self.assertFalse(self.board.exists("FILES/A"))
        self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), ["Header", "C.ZIP c", "D.ZIP d"])

    def test_listing_that_is_a_directory_is_left_whole(self):
        self.area("A", files=["A.ZIP"])
        self.board.write("FILES/A/FILES.BBS/INSIDE.TXT", "kept")
        self.area("B", ["Header", "D.ZIP d", "C.ZIP c"], files=["C.ZIP", "D.ZIP"])
        self.areas("A", "B")
        for opts, keys in ((("/A",), b""), (("/S",), b""), ((), b"C\r")):
            self.run_kestal("/L", *opts, keys=keys)
            self.assertEqual(self.board.read("FILES/A/FILES.BBS/INSIDE.TXT"), b"kept", opts)
            self.assertEqual(sorted(os.listdir(self.board.path("FILES/A"))), ["A.ZIP", "FILES.BBS"], opts)
        self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), ["Header", "C.ZIP c", "D.ZIP d"])

    def test_listing_without_a_final_line_end(self):
        self.area("A", b"Header\r\nB.ZIP b\r\nA.ZIP a", files=["A.ZIP", "B.ZIP", "C.ZIP"])
        self.run_kestal("/L", "/A", "/F-C:\\FILES\\A")
        self.assertEqual(self.board.read("FILES/A/FILES.BBS"),
                         crlf("Header", "A.ZIP a", "B.ZIP b", entry("C.ZIP", "Zip archive")))
        self.assertEqual(self.board.read("FILES/A/FILES.BAK"), crlf("Header", "B.ZIP b", "A.ZIP a"))


class BoardWritesMeanwhile(SafetyTest):
    """The board adds an upload's line to FILES.BBS while a run works on the area: the line is
    never lost. A listing changed since the run read it is left as the board wrote it."""

    CHANGED = "C:\\FILES\\A\\FILES.BBS was changed by another program while it was checked"

    def append(self, line):
        """As a board adds an upload: one line, written at the end in one go."""
        fd = os.open(self.board.path("FILES/A/FILES.BBS"), os.O_WRONLY | os.O_APPEND)
        try:
            os.write(fd, crlf(line))
        finally:
            os.close(fd)

    def test_line_added_while_a_question_waits_is_kept(self):
        cases = ((DEAD_QUESTION, ["Header", "B.ZIP b", entry("GONE.ZIP", "gone")], "B.ZIP", b"R"),
                 ("X to skip, D to delete file, Q to quit [X/d/q]", ["Header", "B.ZIP b"], "NEW.ZIP", b"New tool\n"))
        for question, listing, new, answer in cases:
            with self.subTest(question=question):
                shutil.rmtree(self.board.path("FILES/A"), ignore_errors=True)
                self.area("A", listing, files=["B.ZIP", new])
                run = subprocess.Popen([KESTAL, "/L", "/F-C:\\FILES\\A"], cwd=self.board.path("BBS"),
                                       env=self.board.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
                seen = b""
                while question.encode() not in seen:
                    chunk = run.stdout.read1(4096)
                    self.assertTrue(chunk, "the run ended before its question: %r" % seen)
                    seen += chunk
                self.board.write("FILES/A/UP.ZIP", b"an upload")
                self.append(entry("UP.ZIP", "uploaded meanwhile"))
                out, err = run.communicate(answer, timeout=300)
                self.assertEqual(run.returncode, 0, err)
                self.assertIn(self.CHANGED, (seen + out).decode("utf-8", "replace"))
                # As the board left it, sorted; the answer is asked for again by the next run.
                self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"),
                                 listing + [entry("UP.ZIP", "uploaded meanwhile")])
                self.assertEqual(self.entries_in("FILES/A"), [])

    def test_lines_added_during_automatic_runs_are_kept(self):
        rng = random.Random(18)
        names = ["F%04d.ZIP" % i for i in range(2000)]
        listed = [entry(n, "file number %s" % n[1:5]) for n in names[:1990]]
        rng.shuffle(listed)
        self.area("A", files=names)  # ten of them new: each run has something to write back
        for opts in (("/A", "/X"), ("/A",)):
            lost = 0
            appended = 0
            for attempt in range(40):
                self.board.write("FILES/A/FILES.BBS", crlf("Header", *listed))
                run = subprocess.Popen([KESTAL, "/L", *opts, "/F-C:\\FILES\\A"], cwd=self.board.path("BBS"),
                                       env=self.board.env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
                lines = []
                while run.poll() is None:
                    lines.append(entry("UP%03d.ZIP" % len(lines), "upload %d of attempt %d" % (len(lines), attempt)))
                    self.append(lines[-1])
                    time.sleep(rng.uniform(0, 0.01))
                self.assertEqual(run.wait(timeout=300), 0, run.stderr.read())
                run.stderr.close()
                kept = self.board.listing_lines("FILES/A/FILES.BBS")
                self.assertEqual(kept[0], "Header")
                appended += len(lines)
                lost += sum(line not in kept for line in lines)
                self.assertEqual(len(kept), len(set(kept)), "attempt %d doubled a line" % attempt)
                self.assertEqual(self.entries_in("FILES/A"), [])
            self.assertEqual(lost, 0, "%s: %d of %d appended lines lost" % (" ".join(opts), lost, appended))

    def test_board_that_opened_the_listing_before_it_was_replaced_writes_later(self):
        """The board opens FILES.BBS, takes a few milliseconds over the line, writes it and closes, again
        and again, while runs rewrite and sort the area: a board that opened the old listing just before
        the new one took its name writes into the old one, and its line still ends up in the listing.
        As root, also for a run by the ordinary user who owns the board."""
        rng = random.Random(23)
        names = ["F%04d.ZIP" % i for i in range(3000)]
        listed = [entry(n, "file number %s" % n[1:5]) for n in names]
        rng.shuffle(listed)
        users = (False, True) if os.geteuid() == 0 else (False,)
        for other_user in users:
            with self.subTest(other_user=other_user):
                shutil.rmtree(self.board.path("FILES/A"), ignore_errors=True)
                self.area("A", ["Header", *listed], files=names)
                program, extra = KESTAL, {}
                if other_user:
                    program = self.board.program_for_other_user()
                    self.board.hand_to_other_user()
                    extra = {"user": NOBODY, "group": NOBODY}
                written = []
                stop = threading.Event()

                def board():
                    # Names out of order, so that every run has a listing to sort.
                    while not stop.is_set():
                        line = entry("%s%04d.ZIP" % (chr(65 + len(written) * 7 % 26), len(written)), "late upload")
                        fd = os.open(self.board.path("FILES/A/FILES.BBS"), os.O_WRONLY | os.O_APPEND)
                        try:
                            time.sleep(rng.uniform(0.001, 0.006))
                            os.write(fd, crlf(line))
                            written.append(line)
                        finally:
                            os.close(fd)
                        # Quiet spells too, or no run would find its listing as it read it.
                        time.sleep(rng.uniform(0, 0.03))

                appender = threading.Thread(target=board)
                appender.start()
                try:
                    for _ in range(30):
                        run = subprocess.run([program, "/L", "/A", "/F-C:\\FILES\\A"], cwd=self.board.path("BBS"),
                                             env=self.board.env(), stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300, **extra)
                        self.assertEqual(run.returncode, 0, run.stderr)
                finally:
                    stop.set()
                    appender.join()
                kept = self.board.listing_lines("FILES/A/FILES.BBS")
                lost = [line for line in written if line not in kept]
                self.assertEqual(lost, [], "%d of %d lines lost" % (len(lost), len(written)))
                self.assertEqual(len(kept), len(set(kept)), "a line doubled")
                self.assertEqual(self.entries_in("FILES/A"), [])


class KilledWhileChecking(SafetyTest):
    """A check run killed at any moment leaves FILES.BBS and FILES.BAK complete, each the old or a new file,
    every entry's file in place, and no file of the area open to more users than its listing."""

    OLD = crlf("Header", "B.ZIP b", "", "A.ZIP a")
    OLD_BACKUP = crlf("an older backup")
    MODE = 0o640
    # Root gives the files to another user, whom the rewritten files must keep;
    # anyone else keeps them.
    OWNER = (NOBODY, NOBODY) if os.geteuid() == 0 else (os.geteuid(), os.getegid())
    ARGV = [KESTAL, "/L", "/A", "/F-C:\\FILES\\A"]

    def reset(self, board):
        board.write("FILES/A/FILES.BBS", self.OLD)
        board.write("FILES/A/FILES.BAK", self.OLD_BACKUP)
        for leaf in ("FILES.BBS", "FILES.BAK"):
            os.chown(board.path("FILES/A/" + leaf), *self.OWNER)
            os.chmod(board.path("FILES/A/" + leaf), self.MODE)

    def outcomes(self):
        """The listings a run may leave: as it was, checked (blank line dropped, C.ZIP added), and sorted."""
        checked = crlf("Header", "B.ZIP b", "A.ZIP a", entry("C.ZIP", "Zip archive"))
        final = crlf("Header", "A.ZIP a", "B.ZIP b", entry("C.ZIP", "Zip archive"))
        self.reset(self.board)
        self.run_kestal(*self.ARGV[1:])
        self.assertEqual(self.board.read("FILES/A/FILES.BBS"), final)
        return (self.OLD, checked, final)

    def judge(self, board, listings, label):
        listing = board.read_or_none("FILES/A/FILES.BBS")
        self.assertIn(listing, listings, label)
        self.assertIn(board.read_or_none("FILES/A/FILES.BAK"), (self.OLD_BACKUP, self.OLD), label)
        for line in listing.decode("cp437").split("\r\n")[1:]:
            name = line.split(" ")[0]
            if name:
                self.assertTrue(board.exists("FILES/A/" + name), "%s: %s listed, not there" % (label, name))
        for leaf in os.listdir(board.path("FILES/A")):
            if leaf in ("FILES.BBS", "FILES.BAK") or WORK_FILE.match(leaf):
                mode = stat.S_IMODE(os.lstat(board.path("FILES/A/" + leaf)).st_mode)
                self.assertEqual(mode & ~self.MODE, 0, "%s: %s has mode %o" % (label, leaf, mode))
        for leaf in ("FILES.BBS", "FILES.BAK"):
            st = os.lstat(board.path("FILES/A/" + leaf))
            self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid), (self.MODE, *self.OWNER),
                             "%s: %s" % (label, leaf))

    def test_killed_at_each_system_call(self):
        boards = self.boards(kill_harness.parallel_sites())
        for board in boards:
            self.setup_board(board)
            self.area("A", files=["A.ZIP", "B.ZIP", "C.ZIP"], board=board)
        listings = self.outcomes()
        sites = []
        for board in boards:
            sites.append(kill_harness.Site(
                self.ARGV, board.path("BBS"), board.env(), lambda board=board: self.reset(board),
                lambda label, board=board: self.judge(board, listings, label)))
        kills = kill_harness.sweep(sites)
        self.assertGreater(kills, 50)

    def test_killed_at_random_moments(self):
        names = ["F%05d.ZIP" % i for i in range(20000)]
        self.area("A", files=names + ["NEW.ZIP"])
        old = crlf("Header", *reversed([entry(n, "file") for n in names]), "")
        self.board.write("FILES/A/FILES.BBS", old)
        started = time.monotonic()
        self.run_kestal("/L", "/A", "/N", "/X", "/F-C:\\FILES\\A")
        duration = time.monotonic() - started
        new = self.board.read("FILES/A/FILES.BBS")
        self.assertNotEqual(new, old)
        rng = random.Random(5)
        kills = 0
        for attempt in range(12):
            self.board.write("FILES/A/FILES.BBS", old)
            if kill_harness.run_killed_after(self.ARGV[:-1] + ["/N", "/X", self.ARGV[-1]], self.board.path("BBS"),
                                             self.board.env(), rng.uniform(0, duration)):
                kills += 1
            self.assertIn(self.board.read_or_none("FILES/A/FILES.BBS"), (old, new), "attempt %d" % attempt)
        self.assertGreater(kills, 0)


if __name__ == "__main__":
    main()
