"""A sysop's shell and the program's terminal: Ctrl-Z hands the terminal back to
the shell, and `fg` brings the run back with its screen; a signal that ends
the run (SIGQUIT too) gives the terminal back as it was."""

import os
import signal
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_harness import Door, board_with_door  # noqa: E402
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


class QuitSignal(BoardTest):
    def assert_cooked(self, fd):
        lflag = termios.tcgetattr(fd)[3]
        self.assertTrue(lflag & termios.ICANON and lflag & termios.ECHO, "terminal left in raw mode")

    def test_sigquit_at_the_local_console(self):
        self.board.write("BBS/KESTAL.CTL", control_file())
        self.board.write("AREA/FILES.BBS", crlf("GONE.ZIP     gone"))
        term = Terminal(self.board, "/L", "/N", "/X", "/F-C:\\AREA")
        self.addCleanup(term.close)
        term.wait_for("GONE.ZIP does not exist in C:\\AREA")
        os.kill(term.child.pid, signal.SIGQUIT)
        while term._pump(0.2) is not None:
            pass
        self.assertIn(LEAVE_ALTERNATE_SCREEN, term.raw)
        self.assert_cooked(term.child.child_fd)
        term.wait_exit()
        self.assertEqual(self.board.read("AREA/FILES.BBS"), crlf("GONE.ZIP     gone"))

    def test_sigquit_in_a_door_on_a_cooked_terminal(self):
        board_with_door(self.board)
        self.board.write("AREA/FILES.BBS", crlf("GONE.ZIP     gone"))
        door = Door(self.board, transport="stdio", console=False)
        self.addCleanup(door.close)
        door.start("/N", "/X", "/F-C:\\AREA")
        door.wait_caller("Press any key to continue")
        os.kill(door.proc.pid, signal.SIGQUIT)
        door.wait_exit()
        self.assert_cooked(door.caller.fd)


if __name__ == "__main__":
    main()
