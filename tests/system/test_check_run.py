"""Full runs of the area check as a sysop meets them: dead entries, repeated
names, missing listings, unlisted files, automatic descriptions, a large area,
and the bundled demo."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import (KESTAL, SOURCE, BoardTest, Terminal, control_file, crlf, main,  # noqa: E402
                            split_closing)

FAREWELL = "Thank you for using Kestal 1.70"
DEAD_QUESTION = "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]"
MISSING_QUESTION = "C to create, A to abort, Q to quit [C/a/q]"
OFFER_PREFIX = "File name not in FILES.BBS:  "


# The generator of realistic areas that the benchmarks use too.
MAKE_AREA = os.path.join(SOURCE, "bench", "make-area")


def entry(name, description):
    """A listing line in the program's own layout: description from column 14."""
    return name + " " * max(1, 13 - len(name)) + description


def name_field(line):
    blank = line.find(" ")
    return line if blank <= 0 else line[:blank]


class CheckTest(BoardTest):
    """One board per test; areas live under C:\\FILES and are listed in FLSEARCH.CTL."""

    header_lines = 0
    ignored = ()

    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", control_file(header_lines=self.header_lines, ignored=self.ignored))

    def areas(self, *items):
        self.board.write("BBS/FLSEARCH.CTL", crlf(*items))

    def area(self, name, listing=None, files=()):
        os.makedirs(self.board.path("FILES/" + name), exist_ok=True)
        if listing is not None:
            self.board.write("FILES/%s/FILES.BBS" % name, crlf(*listing))
        for f in files:
            self.board.write("FILES/%s/%s" % (name, f), b"data of " + f.encode())

    def run_check(self, *opts, keys=b"", stdin_closed=False):
        """A run with a transcript; returns its lines. Always ends with status 0 and a clean stderr."""
        if stdin_closed:
            proc = subprocess.run([KESTAL, "/L", "/N", *opts], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  cwd=self.board.path("BBS"), env=self.board.env(), timeout=300)
            out, status, err = (proc.stdout.decode("utf-8", "replace"), proc.returncode,
                                proc.stderr.decode("utf-8", "replace"))
        else:
            out, status, err = self.board.run_piped("/L", "/N", *opts, keys=keys)
        self.assertEqual(status, 0, err)
        self.assertNotIn("AddressSanitizer", err)
        self.assertNotIn("runtime error", err)
        self.assertNotIn("\x1b", out)
        return out.split("\n")

    def assertRun(self, lines, run):
        """`run` appears in the transcript as consecutive lines."""
        for i in range(len(lines) - len(run) + 1):
            if lines[i:i + len(run)] == run:
                return
        self.fail("lines not found in order:\n%s\ntranscript:\n%s" % ("\n".join(run), "\n".join(lines)))

    def assertEnded(self, lines):
        """The run ended on the exit screen, followed by the summary; the problems under it
        were all shown during the run."""
        self.assertEqual(lines[-1], "")
        run, _, problems = split_closing(lines)
        self.assertEqual(run[-3], FAREWELL)
        for note in problems:
            self.assertIn(note, run[:-3])


def dead_reports(lines, path):
    suffix = " does not exist in " + path
    return [line[:-len(suffix)] for line in lines if line.endswith(suffix)]


def offered(lines):
    return [line[len(OFFER_PREFIX):] for line in lines if line.startswith(OFFER_PREFIX)]


class EntryCheck(CheckTest):
    def setUp(self):
        super().setUp()
        self.areas("C:\\FILES\\A Uploads")

    def test_entries_against_the_directory(self):
        padded = [entry("A.ZIP", d) for d in ("one", "two", "three")]
        not_files = ["GONE.ZIP Old file", "============", "   continued text", "", "------------"]
        cases = [
            # name, options, listing, files, keys, listing afterwards, dead reports, offered
            ("repeats: the last stays and is found once", (), ["A.ZIP x", "A.ZIP y", "A.ZIP z"], ["A.ZIP"],
             b"", ["A.ZIP z"], [], []),
            ("/X keeps repeats; the later ones find no file left", ("/X",), padded, ["A.ZIP"],
             b"rk", [padded[0], padded[2]], ["A.ZIP", "A.ZIP"], []),
            ("repeats that are not adjacent", (), [entry("A.ZIP", "one"), entry("B.ZIP", "b"), entry("A.ZIP", "two")],
             ["A.ZIP", "B.ZIP"], b"r", [entry("A.ZIP", "one"), entry("B.ZIP", "b")], ["A.ZIP"], []),
            ("names are compared exactly", (), [entry("foo.zip", "lower")], ["FOO.ZIP"],
             b"rUpper case\r", [entry("FOO.ZIP", "Upper case")], ["foo.zip"], ["FOO.ZIP"]),
            ("lines that are no file name", ("/X",), not_files, [], b"k", not_files, ["------------"], []),
            ("a dash separator can be removed", ("/X",), not_files, [], b"r", not_files[:-1], ["------------"], []),
            ("removal takes continuation lines along", ("/X",),
             [entry("GONE.ZIP", "gone"), "   | more about gone", "", "  | still gone",
              entry("KEEP.ZIP", "here"), "   | more about keep"], ["KEEP.ZIP"],
             b"r", ["", entry("KEEP.ZIP", "here"), "   | more about keep"], ["GONE.ZIP"], []),
        ]
        for name, opts, listing, files, keys, after, dead, offers in cases:
            with self.subTest(name):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.area("A", listing, files)
                lines = self.run_check(*opts, keys=keys)
                self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), after)
                self.assertEqual(dead_reports(lines, "C:\\FILES\\A"), dead)
                self.assertEqual(offered(lines), offers)
                for f in files:
                    self.assertTrue(self.board.exists("FILES/A/" + f), f)
                self.assertEnded(lines)

    def test_dead_entry_answers(self):
        self.areas("C:\\FILES\\A Uploads", "C:\\FILES\\B")
        listing = ["", entry("GONE.ZIP", "gone"), entry("KEEP.ZIP", "here")]
        other = [entry("B2.ZIP", "two"), entry("B1.ZIP", "one")]
        removed = [entry("KEEP.ZIP", "here")]
        kept = listing[1:]
        cases = [(b"r", removed), (b"R", removed), (b"k", kept), (b"K", kept), (b"\r", kept),
                 (b"zk", kept), (b"q", None), (b"Q", None), (b"", None)]
        for keys, after in cases:
            with self.subTest(keys=keys):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.area("A", listing, ["KEEP.ZIP"])
                self.area("B", other, ["B1.ZIP", "B2.ZIP"])
                before_a = self.board.read("FILES/A/FILES.BBS")
                before_b = self.board.read("FILES/B/FILES.BBS")
                lines = self.run_check(keys=keys)
                self.assertRun(lines, ["GONE.ZIP does not exist in C:\\FILES\\A", DEAD_QUESTION])
                if after is None:
                    # Quit (or input ended): nothing of this area is written, no later area, no sort.
                    self.assertEqual(self.board.read("FILES/A/FILES.BBS"), before_a)
                    self.assertEqual(self.board.read("FILES/B/FILES.BBS"), before_b)
                    self.assertNotIn("Getting File Names from FILES.BBS for C:\\FILES\\B", lines)
                else:
                    self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), after)
                    self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), other[::-1])
                if keys.startswith(b"z"):
                    self.assertRun(lines, [
                        "GONE.ZIP does not exist in C:\\FILES\\A",
                        DEAD_QUESTION,
                        "Choices:  R to remove the entry from the FILES.BBS",
                        "          K to keep the entry in the FILES.BBS",
                        "          Q to quit Kestal",
                        "",
                        "Default is K",
                    ])
                else:
                    self.assertNotIn("Default is K", lines)
                self.assertEnded(lines)


class MissingListing(CheckTest):
    def setUp(self):
        super().setUp()
        self.areas("C:\\FILES\\A Upload_Area", "C:\\FILES\\B")

    def test_answers(self):
        other = [entry("B2.ZIP", "two"), entry("B1.ZIP", "one")]
        notice = "FILES.BBS missing in C:\\FILES\\A - Upload Area"
        cases = [(b"c\r", "create"), (b"C\r", "create"), (b"\r\r", "create"), (b"zc\r", "create"),
                 (b"a", "abort"), (b"A", "abort"), (b"q", "quit"), (b"Q", "quit")]
        for keys, outcome in cases:
            with self.subTest(keys=keys):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.area("A", None, ["NEW.ZIP"])
                self.area("B", other, ["B1.ZIP", "B2.ZIP"])
                lines = self.run_check(keys=keys)
                self.assertRun(lines, [notice, MISSING_QUESTION])
                if outcome == "create":
                    # Header count 0: an empty listing, then the area is checked as any other.
                    self.assertEqual(self.board.read("FILES/A/FILES.BBS"), b"")
                    self.assertEqual(offered(lines), ["NEW.ZIP"])
                else:
                    self.assertFalse(self.board.exists("FILES/A/FILES.BBS"))
                    self.assertEqual(offered(lines), [])
                self.assertTrue(self.board.exists("FILES/A/NEW.ZIP"))
                if outcome == "quit":
                    self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), other)
                    self.assertNotIn("Getting File Names from FILES.BBS for C:\\FILES\\B", lines)
                else:
                    self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), other[::-1])
                if keys.startswith(b"z"):
                    self.assertRun(lines, [
                        notice,
                        MISSING_QUESTION,
                        "Choices:  C to create a FILES.BBS in the subdirectory",
                        "          A to abort and skip to the sorting routines",
                        "          Q to quit Kestal",
                        "",
                        "Default is C",
                    ])
                else:
                    self.assertNotIn("Default is C", lines)
                self.assertEnded(lines)


class CreateWithHeaderLines(CheckTest):
    header_lines = 2

    def test_typed_header_lines_start_the_new_listing(self):
        self.areas("C:\\FILES\\A")
        self.area("A", None, ["NEW.ZIP"])
        lines = self.run_check(keys=b"cFirst header\rSecond header\rNew upload\r")
        self.assertRun(lines, ["There are 2 header lines", "", "Line # 1", "First header",
                               "There are 2 header lines", "", "Line # 2", "Second header"])
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"),
                         ["First header", "Second header", entry("NEW.ZIP", "New upload")])
        self.assertEnded(lines)


class UnlistedFiles(CheckTest):
    ignored = ("ignore.me",)

    def setUp(self):
        super().setUp()
        self.areas("C:\\FILES\\A New_uploads")

    def test_only_files_that_belong_in_a_listing_are_offered(self):
        self.areas("C:\\FILES\\A New_uploads", "C:\\FILES\\B")
        self.area("A", [entry("OTHER.ZIP", "other")], ["FILES.BAK", "OLD.BAK", "NEW.ZIP", "OTHER.ZIP", "IGNORE.ME"])
        # A listing stored in lower case is still the listing, never a file to offer.
        os.makedirs(self.board.path("FILES/B"))
        self.board.write("FILES/B/files.bbs", crlf(entry("B.ZIP", "b")))
        self.board.write("FILES/B/B.ZIP", b"b")
        self.board.write("FILES/B/NEW2.ZIP", b"n")
        self.board.write("FILES/B/old.bak", b"o")
        lines = self.run_check(keys=b"\r\r")
        self.assertEqual(offered(lines), ["NEW.ZIP", "NEW2.ZIP"])
        self.assertEqual(sorted(os.listdir(self.board.path("FILES/B"))), ["B.ZIP", "NEW2.ZIP", "files.bbs", "old.bak"])
        self.assertEnded(lines)

    def test_answers(self):
        listing = [entry("OTHER.ZIP", "other")]
        cases = [(b"x\r", None), (b"X\r", None), (b"\r", None), (b"d\r", "deleted"), (b"D\r", "deleted"),
                 (b" x\r", "NEW.ZIP" + " " * 6 + " x"), (b"Xmas tree\r", "NEW.ZIP" + " " * 6 + "Xmas tree")]
        for keys, outcome in cases:
            with self.subTest(keys=keys):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.area("A", listing, ["OTHER.ZIP", "NEW.ZIP"])
                lines = self.run_check("/X", keys=keys)
                self.assertRun(lines, [
                    "Security Level / Description of File Area:  New uploads",
                    OFFER_PREFIX + "NEW.ZIP",
                    "X to skip, D to delete file, Q to quit [X/d/q]",
                    "Description: " + keys[:-1].decode(),
                ])
                # Screen decoration stays out of the transcript.
                self.assertNotIn("^ 30 characters to this mark", "\n".join(lines))
                self.assertNotIn("|", lines)
                self.assertNotIn("OTHER.ZIP" + " " * 10, "\n".join(lines))
                self.assertEqual(self.board.exists("FILES/A/NEW.ZIP"), outcome != "deleted")
                expected = listing + ([outcome] if outcome not in (None, "deleted") else [])
                self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), expected)
                self.assertEnded(lines)

    def test_quit_writes_nothing_for_the_area(self):
        self.area("A", [entry("OTHER.ZIP", "other")], ["A1.ZIP", "NEW.ZIP", "OTHER.ZIP"])
        before = self.board.read("FILES/A/FILES.BBS")
        lines = self.run_check(keys=b"First upload\rq\r")
        self.assertEqual(offered(lines), ["A1.ZIP", "NEW.ZIP"])
        self.assertEqual(self.board.read("FILES/A/FILES.BBS"), before)
        for f in ("A1.ZIP", "NEW.ZIP", "OTHER.ZIP"):
            self.assertTrue(self.board.exists("FILES/A/" + f))
        self.assertEnded(lines)

    def test_description_screen_on_a_terminal(self):
        self.area("A", [], ["NEW.ZIP"])
        term = Terminal(self.board, "/L", "/N")
        self.addCleanup(term.close)
        self.assertEqual(term.wait_for("Description: "), (4, 1))
        self.assertEqual(term.wait_for("^ 30 characters to this mark"), (5, 43))
        rows = term.rows()
        self.assertEqual(rows[:3], ["Security Level / Description of File Area:  New uploads",
                                    OFFER_PREFIX + "NEW.ZIP",
                                    "X to skip, D to delete file, Q to quit [X/d/q]"])
        self.assertEqual(rows[5], " " * 42 + "|")
        # The cursor waits after the prompt (the frame may still be arriving).
        for _ in range(25):
            if (term.screen.cursor.y + 1, term.screen.cursor.x + 1) == (4, 14):
                break
            term._pump(0.2)
        self.assertEqual((term.screen.cursor.y + 1, term.screen.cursor.x + 1), (4, 14))
        term.send(b"Xmas tree")
        self.assertEqual(term.wait_for("Xmas tree"), (4, 14))
        term.send(b"\r")
        term.wait_for(FAREWELL)
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), [entry("NEW.ZIP", "Xmas tree")])


class AutoDescriptions(CheckTest):
    def rules(self, *lines):
        self.board.write("BBS/KESTAL.FDS", crlf(*lines))

    def test_rule_table(self):
        self.areas("C:\\FILES\\A")
        cases = [
            # name, KESTAL.FDS, files, new entries, files shown and skipped
            ("first rule in table order wins",
             ["*.LZH  Matches nothing", "*.ZIP   Zip file  ", "A*.*  Starts with A"],
             ["A1.ZIP", "ABC.TXT", "B.ARJ", "MY FILE.ZIP"],
             [entry("A1.ZIP", "Zip file"), entry("ABC.TXT", "Starts with A")], ["B.ARJ"]),
            ("--- ends the table", ["*.ZIP  Zip file", "---", "*.ARC  Arc file"], ["A.ARC", "B.ZIP"],
             [entry("B.ZIP", "Zip file")], ["A.ARC"]),
            ("all 30 rules apply", ["R%02d.TXT  Rule %d" % (i, i) for i in range(1, 31)],
             ["R%02d.TXT" % i for i in range(1, 31)],
             [entry("R%02d.TXT" % i, "Rule %d" % i) for i in range(1, 31)], []),
            ("empty description", ["README.TXT"], ["README.TXT"], ["README.TXT   "], []),
        ]
        for name, rules, files, added, skipped in cases:
            with self.subTest(name):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.rules(*rules)
                self.area("A", [], files)
                lines = self.run_check("/A", "/X", stdin_closed=True)
                self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), added)
                # The screen shows the whole new line in place of the bare name.
                self.assertEqual(sorted(offered(lines)), sorted(added + skipped))
                self.assertNotIn("Description: ", "\n".join(lines))
                for f in files:
                    self.assertTrue(self.board.exists("FILES/A/" + f), f)
                if "MY FILE.ZIP" in files:
                    # A name that a listing line cannot carry is shown with a notice, never listed.
                    self.assertTrue(any("MY FILE.ZIP" in line for line in lines))
                self.assertEnded(lines)

    def test_no_rule_match_is_carried_to_the_next_area(self):
        self.areas("C:\\FILES\\ONE", "C:\\FILES\\TWO")
        self.rules("SUB\\FOO.ZIP  Found below")
        self.area("ONE", [], ["FOO.ZIP", "SUB/FOO.ZIP"])
        self.area("TWO", [], ["FOO.ZIP"])
        lines = self.run_check("/A", stdin_closed=True)
        self.assertEqual(self.board.listing_lines("FILES/ONE/FILES.BBS"), [entry("FOO.ZIP", "Found below")])
        self.assertEqual(self.board.listing_lines("FILES/TWO/FILES.BBS"), [])
        self.assertEqual(offered(lines), [entry("FOO.ZIP", "Found below"), "FOO.ZIP"])

    def test_closed_input_runs_to_the_end_without_questions(self):
        self.areas("C:\\FILES\\A", "C:\\FILES\\M Missing_one", "C:\\FILES\\B")
        self.rules("*.ZIP  Zip file")
        self.area("A", [entry("KEEP.ZIP", "here"), entry("GONE.ZIP", "gone")],
                  ["KEEP.ZIP", "NEW.ZIP"])
        self.area("M", None, ["M.ZIP"])
        self.area("B", [entry("B2.ZIP", "two"), entry("B1.ZIP", "one")], ["B1.ZIP", "B2.ZIP"])
        lines = self.run_check("/A", stdin_closed=True)
        # The dead entry is reported and kept, the missing listing passed over.
        self.assertRun(lines, ["GONE.ZIP does not exist in C:\\FILES\\A", DEAD_QUESTION])
        self.assertIn("FILES.BBS missing in C:\\FILES\\M - Missing one", lines)
        self.assertNotIn(MISSING_QUESTION, lines)
        self.assertFalse(self.board.exists("FILES/M/FILES.BBS"))
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"),
                         [entry("GONE.ZIP", "gone"), entry("KEEP.ZIP", "here"), entry("NEW.ZIP", "Zip file")])
        self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), [entry("B1.ZIP", "one"), entry("B2.ZIP", "two")])
        self.assertEnded(lines)


class PipedAnswers(CheckTest):
    """Answers from a pipe, one a line or as bare keys; the transcript shows each one-key answer."""

    def test_one_answer_a_line(self):
        self.areas("C:\\FILES\\A Uploads")
        listing = [entry("GONE1.ZIP", "one"), entry("GONE2.ZIP", "two")]
        cases = [
            # keys, the answers shown to the two questions, the typed line, listing afterwards (/X)
            (b"r\nk\nX\n", ["> R", "> K"], "X", [listing[1]]),
            (b"r\r\nk\r\nNew one\r\n", ["> R", "> K"], "New one", [listing[1], entry("NEW.ZIP", "New one")]),
            (b"\n\n\n", ["> K", "> K"], "", listing),  # empty lines are Enter: the defaults
            (b"rkX\r", ["> R", "> K"], "X", [listing[1]]),  # keys without line ends
            (b"z\nr\n\n\n", ["> Z", "> R", "> K"], "", [listing[1]]),  # a wrong key brings up the help
        ]
        for keys, shown, typed, after in cases:
            with self.subTest(keys=keys):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.area("A", listing, ["NEW.ZIP"])
                lines = self.run_check("/X", keys=keys)
                run, _, _ = split_closing(lines)
                self.assertRun(run, ["GONE1.ZIP does not exist in C:\\FILES\\A", DEAD_QUESTION, shown[0]])
                self.assertRun(run, ["GONE2.ZIP does not exist in C:\\FILES\\A", DEAD_QUESTION, shown[-1]])
                self.assertEqual([line for line in run if line.startswith("> ")], shown)
                self.assertIn("Description: " + typed, run)
                self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), after)
                self.assertTrue(self.board.exists("FILES/A/NEW.ZIP"))
                self.assertEnded(lines)

    def test_input_ending_inside_a_typed_line_leaves_the_exit_screen_on_a_line_of_its_own(self):
        self.areas("C:\\FILES\\A")
        self.area("A", [], ["NEW.ZIP"])
        lines = self.run_check(keys=b"Half a descr")
        self.assertRun(lines, ["Description: ", "> Q (end of input)", FAREWELL])


class RunSummary(CheckTest):
    def test_one_of_each_change(self):
        for tool in ("arj", "zip", "unzip"):
            self.assertTrue(shutil.which(tool), "%s is not installed (scripts/install-deps.sh test)" % tool)
        shutil.copy(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), self.board.path("BBS/KESTAL.CNV"))
        self.areas("C:\\FILES\\A Uploads", "C:\\FILES\\B", "C:\\FILES\\C")
        self.area("A", [entry("A.ZIP", "a"), "", entry("B.ZIP", "b"), entry("B.ZIP", "b again"),
                        entry("GONE.ZIP", "gone"), entry("OLD.ARJ", "old")],
                  ["A.ZIP", "B.ZIP", "JUNK.ZIP", "NEW.ZIP"])
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "OLD.TXT"), "wb") as f:
                f.write(b"old text\r\n")
            subprocess.run(["arj", "a", "-y", self.board.path("FILES/A/OLD.ARJ"), "OLD.TXT"], cwd=work, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.makedirs(self.board.path("FILES/B/FILES.BBS"))  # a listing that cannot be read
        self.area("C", [entry("Z.ZIP", "z"), entry("Y.ZIP", "y")], ["Y.ZIP", "Z.ZIP"])

        # GONE.ZIP removed; JUNK.ZIP deleted; NEW.ZIP described.
        out, status, err = self.board.run_piped("/L", "/C", keys=b"r\nd\nNew file\n")
        self.assertEqual(status, 0, err)
        lines = out.split("\n")
        _, summary, problems = split_closing(lines)
        self.assertEqual(summary, [
            "  C:\\FILES\\A: 3 entries removed (1 blank, 1 repeated, 1 dead), 1 file described, "
            "1 file deleted (JUNK.ZIP), 1 archive converted, listing rewritten, listing sorted",
            "  C:\\FILES\\B: passed over: Cannot open C:\\FILES\\B\\FILES.BBS: Is a directory",
            "  C:\\FILES\\C: listing sorted",
            "  Total: 3 areas, 3 entries removed (1 blank, 1 repeated, 1 dead), 1 file described, 1 file deleted, "
            "1 archive converted, 1 listing rewritten, 2 listings sorted, 1 area passed over",
        ])
        self.assertEqual(problems, ["Cannot open C:\\FILES\\B\\FILES.BBS: Is a directory - "
                                    "the area is passed over in this run."])
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"),
                         [entry("A.ZIP", "a"), entry("B.ZIP", "b again"), entry("NEW.ZIP", "New file"),
                          entry("OLD.ZIP", "old")])
        self.assertFalse(self.board.exists("FILES/A/JUNK.ZIP"))
        self.assertTrue(self.board.exists("FILES/A/OLD.ZIP"))
        self.assertEnded(lines)

    def test_a_quit_counts_only_what_was_done(self):
        self.areas("C:\\FILES\\A")
        self.area("A", [entry("GONE.ZIP", "gone")], ["JUNK.ZIP", "NEW.ZIP"])
        before = self.board.read("FILES/A/FILES.BBS")
        lines = self.run_check(keys=b"r\nd\nq\n")
        _, summary, _ = split_closing(lines)
        # The removal was never written; the deletion was done at once.
        self.assertEqual(summary[0], "  C:\\FILES\\A: 1 file deleted (JUNK.ZIP)")
        self.assertEqual(self.board.read("FILES/A/FILES.BBS"), before)


class LongAreaList(CheckTest):
    # Sixty ignored names: the last one is past where a table of fifty would end.
    ignored = ["IGNORE%02d.TXT" % i for i in range(60)]

    def test_every_area_of_a_list_of_120_is_worked(self):
        names = ["A%03d" % i for i in range(120)]
        self.areas(*("C:\\FILES\\%s Area_%s" % (name, name) for name in names))
        self.board.write("BBS/KESTAL.FDS", crlf("*.ZIP  Zip file", "---"))
        for name in names:
            self.area(name, [entry("Z.ZIP", "z"), entry("Y.ZIP", "y")], ["Y.ZIP", "Z.ZIP", "NEW.ZIP", "IGNORE59.TXT"])
        lines = self.run_check("/A", stdin_closed=True)
        _, summary, problems = split_closing(lines)
        self.assertEqual(problems, [])
        self.assertEqual(summary, ["  C:\\FILES\\%s: 1 file described, listing rewritten, listing sorted" % name
                                   for name in names] +
                         ["  Total: 120 areas, 0 entries removed (0 blank, 0 repeated, 0 dead), "
                          "120 files described, 0 files deleted, 0 archives converted, 120 listings rewritten, "
                          "120 listings sorted, 0 areas passed over"])
        for name in names:
            self.assertEqual(self.board.listing_lines("FILES/%s/FILES.BBS" % name),
                             [entry("NEW.ZIP", "Zip file"), entry("Y.ZIP", "y"), entry("Z.ZIP", "z")], name)
        self.assertNotIn("IGNORE59.TXT", "\n".join(lines))
        self.assertEnded(lines)


class UnreachableAreas(CheckTest):
    """Areas the run cannot reach are named with the real reason where the run first meets them."""

    def lock_up(self, *relatives):
        """Mode 000 for the run (made by an ordinary user who owns the board); undone at the end."""
        self.board.hand_to_other_user()
        for relative in relatives:
            os.chmod(self.board.path(relative), 0)
            self.addCleanup(os.chmod, self.board.path(relative), 0o755)

    def test_named_once_with_the_reason(self):
        self.areas("C:\\FILES\\GONE Gone", "X:\\FILES Elsewhere", "C:\\FILES\\SHUT Shut", "C:\\FILES\\LOCKED",
                   "C:\\FILES\\OK")
        self.area("SHUT", [entry("S.ZIP", "s")], ["S.ZIP"])
        self.area("LOCKED", [entry("L2.ZIP", "l"), entry("L1.ZIP", "l")], ["L1.ZIP", "L2.ZIP"])
        self.area("OK", [entry("O2.ZIP", "o"), entry("O1.ZIP", "o")], ["O1.ZIP", "O2.ZIP"])
        locked_before = self.board.read("FILES/LOCKED/FILES.BBS")
        self.lock_up("FILES/SHUT", "FILES/LOCKED/FILES.BBS")
        out, status, err = self.board.run_piped("/L", "/A", other_user=True)
        self.assertEqual(status, 0, err)
        lines = out.split("\n")
        run, summary, _ = split_closing(lines)
        reasons = {
            "C:\\FILES\\GONE": "Cannot open directory C:\\FILES\\GONE: No such file or directory",
            "X:\\FILES": "Cannot open directory X:\\FILES: drive X: is not mapped (set KESTAL_DRIVE_X)",
            "C:\\FILES\\SHUT": "Cannot open directory C:\\FILES\\SHUT: Permission denied",
            "C:\\FILES\\LOCKED": "Cannot open C:\\FILES\\LOCKED\\FILES.BBS: Permission denied",
        }
        for path, reason in reasons.items():
            shown = reason + (" - the area is passed over in this run." if "LOCKED" in path else "")
            self.assertEqual(run.count(shown), 1, "\n".join(run))
            self.assertIn("  %s: passed over: %s" % (path, reason), summary)
        # The backups met them first; what follows is as ever, except that a listing that
        # cannot be read is never taken for a missing one.
        self.assertLess(run.index(reasons["C:\\FILES\\GONE"]), run.index("Getting File Names from FILES.BBS for C:\\FILES\\GONE"))
        self.assertIn("FILES.BBS missing in C:\\FILES\\GONE - Gone", run)
        self.assertIn("FILES.BBS missing in C:\\FILES\\SHUT - Shut", run)
        self.assertFalse(any("C:\\FILES\\LOCKED -" in line for line in run))
        os.chmod(self.board.path("FILES/LOCKED/FILES.BBS"), 0o644)
        self.assertEqual(self.board.read("FILES/LOCKED/FILES.BBS"), locked_before)
        self.assertFalse(self.board.exists("FILES/LOCKED/FILES.BAK"))
        self.assertEqual(self.board.listing_lines("FILES/OK/FILES.BBS"), [entry("O1.ZIP", "o"), entry("O2.ZIP", "o")])
        self.assertIn("  C:\\FILES\\OK: listing sorted", summary)
        self.assertEnded(lines)

    def test_named_at_the_create_answer_before_the_abort(self):
        cases = [
            # area, reason met first, why the listing could not be created
            ("GONE", "Cannot open directory C:\\FILES\\GONE: No such file or directory",
             "Cannot create C:\\FILES\\GONE\\FILES.BBS: No such file or directory"),
            ("SHUT", "Cannot open directory C:\\FILES\\SHUT: Permission denied",
             "Cannot create C:\\FILES\\SHUT\\FILES.BBS: Permission denied"),
        ]
        for name, reason, create_error in cases:
            with self.subTest(name):
                shutil.rmtree(self.board.path("FILES"), ignore_errors=True)
                self.areas("C:\\FILES\\%s Area" % name)
                if name == "SHUT":
                    self.area(name, None, ["S.ZIP"])
                    self.lock_up("FILES/SHUT")
                # Without backups the check meets the area first.
                out, status, err = self.board.run_piped("/L", "/N", keys=b"c\n", other_user=True)
                self.assertEqual(status, 0, err)
                run, _, problems = split_closing(out.split("\n"))
                self.assertRun(run, ["FILES.BBS missing in C:\\FILES\\%s - Area" % name, MISSING_QUESTION, reason,
                                     "> C", create_error, "Subdirectory not found - aborting...", FAREWELL])
                self.assertEqual(problems, [reason, create_error])
                self.assertFalse(self.board.exists("FILES/%s/FILES.BBS" % name))


class LargeArea(CheckTest):
    """2,500 files and about 3,000 listing lines: nothing is lost on the way."""

    def test_no_line_and_no_name_is_lost(self):
        self.areas("C:\\FILES\\BIG Big_area")
        os.makedirs(self.board.path("FILES"))
        subprocess.run([sys.executable, MAKE_AREA, "--files", "2500", "--seed", "2", "--header", "0",
                        "--missing-pct", "20", "--quiet", self.board.path("FILES/BIG")], check=True)
        self.board.write("BBS/KESTAL.FDS", crlf("*.ZIP  Zip archive", "*.ARJ  Arj archive"))
        original = self.board.listing_lines("FILES/BIG/FILES.BBS")
        self.assertGreaterEqual(len(original), 3000)
        files = sorted(os.listdir(self.board.path("FILES/BIG")), key=os.fsencode)
        listed = {name_field(line) for line in original}
        unlisted = [f for f in files if f not in listed and f.upper() != "FILES.BBS"]
        self.assertGreater(len(unlisted), 100)

        def rule_for(name):
            for ext, description in ((".ZIP", "Zip archive"), (".ARJ", "Arj archive")):
                if name.upper().endswith(ext):
                    return description
            return None

        described = [entry(f, rule_for(f)) for f in unlisted if rule_for(f)]
        left = [f for f in unlisted if not rule_for(f)]
        self.assertTrue(described and left)

        # Without sorting every line stays where it was; the new entries follow.
        lines = self.run_check("/A", "/X", stdin_closed=True)
        after = self.board.listing_lines("FILES/BIG/FILES.BBS")
        self.assertEqual(after[:len(original)], original)
        self.assertEqual(after[len(original):], described)
        self.assertEqual(sorted(os.listdir(self.board.path("FILES/BIG")), key=os.fsencode), files)
        self.assertEqual(offered(lines), [entry(f, rule_for(f)) if rule_for(f) else f for f in unlisted])
        self.assertEnded(lines)

        # With the sort: blank lines and the earlier of adjacent repeats go, the rest is all there.
        kept = []
        previous_key = None
        for i, line in enumerate(after):
            if line.strip(" ") == "":
                previous_key = line
                continue
            if i > 0 and previous_key == name_field(line):
                kept.pop()
            kept.append(line)
            previous_key = name_field(line)
        self.assertLess(len(kept), len(after))
        lines = self.run_check("/A", stdin_closed=True)
        final = self.board.listing_lines("FILES/BIG/FILES.BBS")
        self.assertEqual(sorted(final), sorted(kept))
        self.assertEqual(offered(lines), left)
        self.assertEqual(sorted(os.listdir(self.board.path("FILES/BIG")), key=os.fsencode), files)


class Demo(BoardTest):
    def test_demo_runs_without_a_terminal(self):
        script = os.path.join(SOURCE, "examples", "run-demo.sh")
        board = os.path.join(SOURCE, "examples", "board")
        self.assertTrue(os.path.isdir(board), "the example board is missing")
        before = subprocess.run(["find", board, "-type", "f", "-exec", "md5sum", "{}", "+"],
                                stdout=subprocess.PIPE, check=True).stdout
        scratch = tempfile.mkdtemp(prefix="kestal-demo-test-")
        self.addCleanup(shutil.rmtree, scratch, True)
        env = dict(os.environ, TMPDIR=scratch)
        proc = subprocess.run([script, KESTAL], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env, timeout=300)
        out = proc.stdout.decode("utf-8", "replace")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode("utf-8", "replace"))
        self.assertIn(FAREWELL, out)
        self.assertIn("What changed on the scratch board", out)
        self.assertIn("The scratch board is " + scratch, out)
        self.assertIn("ls -R " + scratch, out)
        after = subprocess.run(["find", board, "-type", "f", "-exec", "md5sum", "{}", "+"],
                               stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(after, before, "the demo changed the example board itself")

    def test_demo_on_a_terminal_pages_a_diff_longer_than_the_screen(self):
        script = os.path.join(SOURCE, "examples", "run-demo.sh")
        scratch = tempfile.mkdtemp(prefix="kestal-demo-test-")
        self.addCleanup(shutil.rmtree, scratch, True)
        # A pager that marks what it is given; a screen of 5 rows is shorter than the diff.
        env = dict(self.board.env(), TMPDIR=scratch, PAGER="sed s/^/PAGED:/")
        term = Terminal(self.board, KESTAL, program=script, env=env, rows=5, cwd=scratch)
        self.addCleanup(term.close)
        term.wait_for("Q to quit")
        term.send("q")
        self.assertEqual(term.wait_exit(), 0)
        out = term.raw.decode("utf-8", "replace")
        self.assertIn("PAGED:What changed on the scratch board", out)
        self.assertIn("PAGED:Only in <scratch>/FILES/", out)
        self.assertIn("The scratch board is " + scratch, out)
        self.assertNotIn("PAGED:The scratch board is", out)


if __name__ == "__main__":
    main()
