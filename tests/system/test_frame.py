"""The program frame as a user meets it: help, banner, exit screen, transcript."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import BoardTest, Terminal, control_file, crlf, main, split_closing  # noqa: E402

HELP_FIRST = "Kestal - Version 1.70"
FAREWELL = "Thank you for using Kestal 1.70"


class HelpScreen(BoardTest):
    def test_help_on_a_terminal_waits_for_a_key(self):
        for arg in ("?", "--help"):
            term = Terminal(self.board, arg)
            self.addCleanup(term.close)
            row, col = term.wait_for(HELP_FIRST)
            self.assertEqual((row, col), (1, 1))
            term.wait_for("Press any key")
            rows = term.rows()
            self.assertEqual(rows[3], "Command line options")
            self.assertEqual(rows[17], "                                (default:  KESTAL.CTL).")
            term.send("x")
            self.assertEqual(term.wait_exit(), 0)

    def test_help_piped_and_version(self):
        out, status, _ = self.board.run_piped("?")
        self.assertEqual(status, 0)
        lines = out.split("\n")
        self.assertTrue(lines[0].startswith(HELP_FIRST))
        self.assertIn("/X - No sort mode:    Will NOT sort the FILES.BBS", lines)
        self.assertTrue(out.rstrip().endswith("Press any key"))

        # "?" counts only as the whole tail; the help words anywhere.
        out, status, _ = self.board.run_piped("?", "/L")
        self.assertNotIn("Command line options", out)
        out, status, _ = self.board.run_piped("/?")
        self.assertIn("Command line options", out)

        out, status, _ = self.board.run_piped("--version")
        self.assertEqual((out, status), ("Kestal 1.70\n", 0))


class CommandLineSlips(BoardTest):
    """Slips on the command line stop the run before any file is touched, or read as meant."""

    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", control_file(header_lines=1))
        self.listing = crlf("ZZ header", "B.ZIP b", "A.ZIP a")
        self.board.write("AREA/FILES.BBS", self.listing)

    def assertUntouched(self):
        self.assertEqual(self.board.read("AREA/FILES.BBS"), self.listing)
        self.assertFalse(self.board.exists("AREA/FILES.BAK"))

    def test_a_named_control_file_that_cannot_be_used_stops_the_run(self):
        os.makedirs(self.board.path("BBS/DIR.CTL"))
        cases = [
            ("nope.ctl", "Control file NOPE.CTL not found, neither in the current directory nor along the search path"),
            ("dir.ctl", "The control file DIR.CTL is a directory"),
        ]
        for name, message in cases:
            with self.subTest(name):
                out, status, _ = self.board.run_piped("/L", "/F-C:\\AREA", name)
                self.assertEqual(status, 0)
                run, _, problems = split_closing(out.split("\n"))
                self.assertIn(message, run)
                self.assertEqual(problems, [message, "Kestal stopped before touching any file."])
                self.assertEqual(run[-3], FAREWELL)
                self.assertUntouched()

    def test_no_control_file_at_all_runs_on_the_defaults_and_says_so(self):
        os.remove(self.board.path("BBS/KESTAL.CTL"))
        out, status, _ = self.board.run_piped("/L", "/S", "/N", "/F-C:\\AREA")
        self.assertEqual(status, 0)
        notice = "No control file KESTAL.CTL found: using the defaults (0 header lines, no ignored names, no board directory)"
        run, _, problems = split_closing(out.split("\n"))
        self.assertEqual(run.count(notice), 1)
        self.assertEqual(problems, [notice])
        # No header block by default: the first line is sorted with the rest.
        self.assertEqual(self.board.listing_lines("AREA/FILES.BBS"), ["A.ZIP a", "B.ZIP b", "ZZ header"])

    def test_help_and_version_anywhere_touch_nothing(self):
        out, status, _ = self.board.run_piped("/L", "/S", "/F-C:\\AREA", "--version")
        self.assertEqual((out, status), ("Kestal 1.70\n", 0))
        self.assertUntouched()
        out, status, _ = self.board.run_piped("/L", "/S", "--help", "/F-C:\\AREA", keys=b"x")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(HELP_FIRST), out)
        self.assertIn("Command line options", out)
        self.assertNotIn("Run summary:", out)
        self.assertUntouched()

    def test_f_written_without_its_separator(self):
        for word in ("/FC:\\AREA", "/fc:\\area\\", "/F-C:\\AREA"):
            with self.subTest(word):
                self.board.write("AREA/FILES.BBS", self.listing)
                out, status, _ = self.board.run_piped("/L", "/S", "/N", word)
                self.assertEqual(status, 0)
                self.assertIn("Sorting FILES.BBS in C:\\AREA", out.split("\n"))
                self.assertEqual(self.board.listing_lines("AREA/FILES.BBS"), ["ZZ header", "A.ZIP a", "B.ZIP b"])


class LocalRun(BoardTest):
    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", control_file())
        os.makedirs(self.board.path("AREA"))

    def test_banner_question_and_exit_screen_on_a_terminal(self):
        term = Terminal(self.board, "/L", "/F-C:\\AREA")
        self.addCleanup(term.close)
        term.wait_for("C to create, A to abort, Q to quit [C/a/q]")
        self.assertEqual(term.wait_for("Kestal Version 1.70"), (12, 30))
        self.assertEqual(term.rows()[0], "FILES.BBS missing in C:\\AREA -")
        term.send("q")
        term.wait_for(FAREWELL)
        self.assertEqual(term.wait_exit(), 0)

    def test_transcript_when_piped(self):
        out, status, err = self.board.run_piped("/L", "/F-C:\\AREA")
        self.assertEqual(status, 0, err)
        lines = out.split("\n")
        self.assertIn("Kestal Version 1.70", lines)
        self.assertIn("FILES.BBS missing in C:\\AREA - ", lines)
        self.assertIn("C to create, A to abort, Q to quit [C/a/q]", lines)
        # Standard input ended at the question: the run ends through the exit screen.
        run, summary, problems = split_closing(lines)
        self.assertEqual(run[-3], FAREWELL)
        self.assertEqual(summary[0], "  C:\\AREA: no changes")
        self.assertEqual(problems, [])
        self.assertNotIn("\x1b", out)

    def test_control_file_found_along_the_path(self):
        # The run starts elsewhere; KESTAL_PATH leads to C:\BBS.
        os.makedirs(self.board.path("ELSEWHERE"))
        self.board.write("BBS/KESTAL.CTL", control_file(ignored=["NEW.ZIP"]))
        self.board.write("AREA/FILES.BBS", b"")
        self.board.write("AREA/NEW.ZIP", b"x")
        out, status, _ = self.board.run_piped("/L", "/F-C:\\AREA", "/N", cwd=self.board.path("ELSEWHERE"))
        self.assertEqual(status, 0)
        self.assertNotIn("File name not in FILES.BBS:  NEW.ZIP", out)
        self.assertIn(FAREWELL, out)

    def test_faulty_control_file_stops_before_any_file_is_touched(self):
        self.board.write("BBS/KESTAL.CTL", crlf("C:\\BBS", "Board", "x", "0", "six", "7,0,0", "0,7,0"))
        self.board.write("AREA/FILES.BBS", crlf("B.ZIP b", "A.ZIP a"))
        out, status, _ = self.board.run_piped("/L", "/S", "/F-C:\\AREA")
        self.assertEqual(status, 0)
        self.assertIn("line 5: the header-line count was expected", out)
        self.assertEqual(self.board.read("AREA/FILES.BBS"), crlf("B.ZIP b", "A.ZIP a"))
        self.assertFalse(self.board.exists("AREA/FILES.BAK"))

    def test_bare_f_option_touches_nothing(self):
        out, status, _ = self.board.run_piped("/L", "/F")
        self.assertEqual(status, 0)
        self.assertIn("/F needs a directory", out)
        self.assertIn(FAREWELL, out)

    def test_missing_area_list(self):
        out, status, _ = self.board.run_piped("/L")
        self.assertEqual(status, 0)
        self.assertIn("FLSEARCH.CTL missing - aborting edit", out.split("\n"))
        self.assertNotIn(FAREWELL, out)


if __name__ == "__main__":
    main()
