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

        for tail in (["/?"], ["?", "/L"]):
            out, status, _ = self.board.run_piped(*tail)
            self.assertNotIn("Command line options", out)

        out, status, _ = self.board.run_piped("--version")
        self.assertEqual((out, status), ("Kestal 1.70\n", 0))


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
