"""A sysop's shell and the program's terminal: Ctrl-Z hands the terminal back to
the shell, and `fg` brings the run back with its screen."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, BoardTest, Terminal, control_file, crlf, main  # noqa: E402

LEAVE_ALTERNATE_SCREEN = b"\x1b[?1049l"


class StopAndContinue(BoardTest):
    def test_ctrl_z_and_fg(self):
        self.board.write("BBS/KESTAL.CTL", control_file())
        self.board.write("AREA/FILES.BBS", crlf("GONE.ZIP     gone"))
        # An interactive shell with job control, so that the run is a job it can stop.
        term = Terminal(self.board, "--norc", "--noprofile", "-i", program="bash",
                        env=self.board.env(PS1="$ ", HISTFILE="/dev/null"))
        self.addCleanup(term.close)
        term.wait_for("$")
        term.send("%s /L /N /X /F-C:\\\\AREA\r" % KESTAL)
        term.wait_for("GONE.ZIP does not exist in C:\\AREA")
        shown = len(term.raw)

        term.send("\x1a")
        term.wait_for("Stopped")
        self.assertIn(LEAVE_ALTERNATE_SCREEN, term.raw[shown:])

        term.screen.reset()
        term.send("fg\r")
        self.assertEqual(term.wait_for("GONE.ZIP does not exist in C:\\AREA"), (1, 1))
        self.assertEqual(term.wait_for("Kestal Version 1.70"), (12, 30))
        term.send("k")
        term.wait_for("Thank you for using Kestal 1.70")
        term.send("exit\r")
        term.wait_exit()
        self.assertEqual(self.board.read("AREA/FILES.BBS"), crlf("GONE.ZIP     gone"))


if __name__ == "__main__":
    main()
