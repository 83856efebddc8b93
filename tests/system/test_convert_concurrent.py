"""End-to-end: /C runs at the same time, as two nodes or a nightly run beside a
sysop's run make them: over two areas and over one, started together and a
few milliseconds apart. Each run unpacks in a work directory of its own, so
that every new archive holds every member of its original (or the original
and its entry stay), the two areas' members never mix, and no work directory
is left behind."""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, SOURCE, Board, BoardTest, control_file, crlf, main  # noqa: E402
from test_convert import make_archive, zip_contents  # noqa: E402

MEMBER_COUNT = 300
ROUNDS = 40
AREAS = ("A", "B")


def members_of(area):
    """A few hundred members, named and filled after their area."""
    return {"%s%03d.TXT" % (area, i): (("%s member %d\r\n" % (area, i)) * 8).encode() for i in range(MEMBER_COUNT)}


# The runs of a round: the areas they work on and the milliseconds between starts.
PATTERNS = [
    (("A", "B"), 0),
    (("A", "B"), 15),
    (("A", "B", "A"), 0),
    (("A", "A", "A"), 5),
]


class ConcurrentConversions(BoardTest):
    @classmethod
    def setUpClass(cls):
        for tool in ("zip", "unzip", "arj"):
            if not shutil.which(tool):
                raise AssertionError("archiver %s is not installed (scripts/install-deps.sh test)" % tool)
        cls.store = tempfile.mkdtemp(prefix="kestal-archives-")
        cls.archives = {}
        for area in AREAS:
            make_archive(cls.store, "%s.ARJ" % area, ["arj", "a", "-y"], members_of(area))
            with open(os.path.join(cls.store, "%s.ARJ" % area), "rb") as f:
                cls.archives[area] = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.store, ignore_errors=True)

    def prepare(self, board):
        shutil.rmtree(board.path("FILES"), ignore_errors=True)
        board.write("BBS/KESTAL.CTL", control_file())
        shutil.copy(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), board.path("BBS/KESTAL.CNV"))
        for area in AREAS:
            board.write("FILES/%s/%s.ARJ" % (area, area), self.archives[area])
            board.write("FILES/%s/FILES.BBS" % area, crlf("%s.ARJ        Area %s's archive" % (area, area)))

    def run_round(self, board, pattern):
        areas, stagger_ms = pattern
        self.prepare(board)
        runs = []
        for i, area in enumerate(areas):
            if i and stagger_ms:
                time.sleep(stagger_ms / 1000.0)
            runs.append(subprocess.Popen([KESTAL, "/L", "/N", "/X", "/C", "/A", "/F-C:\\FILES\\" + area],
                                         cwd=board.path("BBS"), env=board.env(), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT))
        transcripts = []
        for run in runs:
            out, _ = run.communicate(timeout=300)
            transcripts.append(out.decode("utf-8", "replace"))
            assert run.returncode == 0, transcripts[-1][-2000:]
        return self.judge(board, pattern, transcripts)

    def judge(self, board, pattern, transcripts):
        """What each area holds after the round: 'new' or 'old'."""
        label = "%s: %s" % (pattern, "\n".join(t[-1500:] for t in transcripts))
        outcome = {}
        for area in AREAS:
            lines = board.listing_lines("FILES/%s/FILES.BBS" % area)
            old, new = "FILES/%s/%s.ARJ" % (area, area), "FILES/%s/%s.ZIP" % (area, area)
            if lines == ["%s.ZIP        Area %s's archive" % (area, area)]:
                assert not board.exists(old), label
                assert zip_contents(board.path(new)) == members_of(area), label
                outcome[area] = "new"
            else:
                assert lines == ["%s.ARJ        Area %s's archive" % (area, area)], label
                assert board.read(old) == self.archives[area], label
                assert not board.exists(new), label
                outcome[area] = "old"
        assert not board.exists("BBS/KSTTMP"), label
        return outcome

    def test_runs_at_once_never_share_a_work_directory(self):
        boards = [self.board] + [Board() for _ in range(3)]
        for board in boards[1:]:
            self.addCleanup(board.cleanup)
        rounds = [PATTERNS[i % len(PATTERNS)] for i in range(ROUNDS)]
        # Rounds side by side, each on a board of its own.
        with concurrent.futures.ThreadPoolExecutor(len(boards)) as pool:
            futures = [pool.submit(self.run_board, board, rounds[i::len(boards)]) for i, board in enumerate(boards)]
            outcomes = [o for f in futures for o in f.result()]
        # The areas that a run worked on were converted in every round.
        for (areas, _), outcome in zip([r for i in range(len(boards)) for r in rounds[i::len(boards)]], outcomes):
            for area in areas:
                self.assertEqual(outcome[area], "new", (areas, outcome))

    def run_board(self, board, rounds):
        return [self.run_round(board, pattern) for pattern in rounds]

    def test_an_archiver_left_by_a_killed_run_keeps_to_its_own_directory(self):
        b = self.board
        self.prepare(b)
        pid_file = b.path("ARCHIVER.PID")
        # Area A's archive unpacks slowly, so that its run can be killed meanwhile.
        table = b.read("BBS/KESTAL.CNV").replace(b">arj x -y %", b">echo $$ > %s; sleep 3; arj x -y %%" % pid_file.encode(), 1)
        b.write("BBS/KESTAL.CNV", table)
        argv = [KESTAL, "/L", "/N", "/X", "/C", "/A"]
        killed = subprocess.Popen(argv + ["/F-C:\\FILES\\A"], cwd=b.path("BBS"), env=b.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 60
        while not os.path.exists(pid_file):
            self.assertLess(time.time(), deadline)
            time.sleep(0.02)
        killed.kill()
        killed.wait()
        with open(pid_file) as f:
            archiver = int(f.read())
        os.unlink(pid_file)
        left = os.listdir(b.path("BBS/KSTTMP"))

        # Area B is converted meanwhile; the orphaned archiver still holds its
        # directory, which the run leaves alone (B's table entry is the fast one).
        b.write("BBS/KESTAL.CNV", table.replace(b">echo", b">true; echo", 1).replace(b"sleep 3; ", b"", 1))
        out, status, _ = b.run_piped(*argv[1:], "/F-C:\\FILES\\B")
        self.assertEqual(status, 0, out)
        self.assertEqual(zip_contents(b.path("FILES/B/B.ZIP")), members_of("B"))
        self.assertNotIn("stopped run", out)
        self.assertEqual(sorted(os.listdir(b.path("BBS/KSTTMP"))), sorted(left))

        # Once it has ended, the next run clears its directory away, whatever it
        # has to do itself (here: nothing to convert).
        deadline = time.time() + 60
        while os.path.exists("/proc/%d" % archiver) and open("/proc/%d/stat" % archiver).read().split(") ")[1][0] != "Z":
            self.assertLess(time.time(), deadline)
            time.sleep(0.05)
        out, status, _ = b.run_piped("/L", "/N", "/X", "/F-C:\\FILES\\B")
        self.assertEqual(status, 0, out)
        work = [n for n in left if not n.endswith(".RUN")]
        self.assertEqual(len(work), 1, left)
        self.assertIn("The work directory KSTTMP\\%s that a stopped run left is removed." % work[0], out.split("\n"))
        self.assertFalse(b.exists("BBS/KSTTMP"))
        self.assertEqual(b.read("FILES/A/A.ARJ"), self.archives["A"])
        self.assertEqual(b.listing_lines("FILES/A/FILES.BBS"), ["A.ARJ        Area A's archive"])


if __name__ == "__main__":
    main()
