"""A newcomer's first commands: a start that fails leaves its message and what
to do where it can be read, help comes for the words people try, a word that is
no option says so and the run goes on, a control file named by its host path is
used, keys left on the sysop's terminal answer nothing, every problem is listed
after the run, and a question that nobody answered says how it was settled."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import BoardTest, Terminal, control_file, crlf, main, split_closing  # noqa: E402
from door_harness import (  # noqa: E402
    DEAD_QUESTION, FAKETIME_LIB, PRESS, Door, Side, board_with_door, set_window_size)

HINT = "At the console use kestal /L; see kestal --help and man kestal."
NO_CONTROL_FILE = "Could not find configuration file.  Exiting back to BBS!"
NO_DROP_FILE = "Could not find Dorinfo1.def.  Exiting back to BBS!"
HELP_FIRST_LINE = "Kestal - Version 1.70  File area maintenance for BBS sysops"


def fast_clock(env):
    """The program's waits under libfaketime, ten times as fast."""
    env = dict(env, LD_PRELOAD=FAKETIME_LIB, FAKETIME="+0 x10", FAKETIME_NO_CACHE="1")
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


class StartFailureStays(BoardTest):
    def test_on_the_terminal_it_was_started_from(self):
        # Bare kestal where there is no control file; then where there is one
        # but no drop file.
        os.makedirs(self.board.path("EMPTY"))
        self.board.write("BBS/KESTAL.CTL", control_file())
        for cwd, message in (("EMPTY", NO_CONTROL_FILE), ("BBS", NO_DROP_FILE)):
            with self.subTest(message=message):
                term = Terminal(self.board, cwd=self.board.path(cwd), env=fast_clock(self.board.env()))
                self.addCleanup(term.close)
                self.assertEqual(term.wait_exit(), 0)
                rows = [row for row in term.rows() if row]
                self.assertEqual(rows[-2:], [message, HINT], term.text())

    def test_on_the_normal_screen_of_the_sysops_terminal(self):
        board_with_door(self.board)
        os.remove(self.board.path("BBS/DORINFO1.DEF"))
        door = Door(self.board, faketime="+0 x10")
        self.addCleanup(door.close)
        door.start("/Z")
        self.assertEqual(door.wait_exit(), 0)
        # After the screen is given back: the message, the word that was no
        # option, what to do; nothing else.
        tail = door.local.raw.rsplit(b"\x1b[?1049l", 1)[-1]
        self.assertEqual(tail.decode(), "\r\n".join([NO_DROP_FILE, "/Z is not an option of Kestal; it is ignored",
                                                     HINT, ""]))
        self.assertEqual(door.caller.raw, b"")
        self.assertEqual(door.stderr, b"")

    def test_a_drop_file_that_cannot_be_read_whole_is_never_silent(self):
        board_with_door(self.board)
        self.board.write("NODE1/DOOR32.SYS", b"")
        os.truncate(self.board.path("NODE1/DOOR32.SYS"), 50 << 30)  # 50 GB, sparse
        door = Door(self.board, console=False, faketime="+0 x10")
        self.addCleanup(door.close)
        door.start("--dropfile", "C:\\NODE1\\DOOR32.SYS")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(door.stderr.decode(), "\n".join([
            "Could not read C:\\NODE1\\DOOR32.SYS.  Exiting back to BBS!",
            "C:\\NODE1\\DOOR32.SYS holds 53687091200 bytes, more than a drop file's 65536",
            HINT, ""]))
        self.assertEqual(door.caller.raw, b"")


class CommandLineWords(BoardTest):
    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", control_file(header_lines=1))
        self.board.write("A/FILES.BBS", crlf("ZZ Header", "B.ZIP        b", "A.ZIP        a"))
        self.board.write("A/A.ZIP", b"a")
        self.board.write("A/B.ZIP", b"b")
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area"))

    def test_help_words_show_the_help_and_touch_nothing(self):
        before = self.board.read("A/FILES.BBS")
        for words in (["/?"], ["-?"], ["-h", "/L"], ["/L", "/S", "-H"]):
            with self.subTest(words=words):
                out, status, err = self.board.run_piped(*words, keys=b"x")
                self.assertEqual(status, 0, err)
                self.assertEqual(out.split("\n")[0], HELP_FIRST_LINE, out)
                self.assertNotIn("Thank you for using Kestal", out)
                self.assertEqual(err, "")
                self.assertEqual(self.board.read("A/FILES.BBS"), before)
                self.assertFalse(self.board.exists("A/FILES.BAK"))

    def test_a_word_that_is_no_option_gets_a_notice_and_the_run_goes_on(self):
        out, status, err = self.board.run_piped("/L", "/z", "--quiet", "/S")
        self.assertEqual(status, 0, out + err)
        lines = out.split("\n")
        # Long options are taken out first, and their notices come first.
        notices = ["--quiet is not an option of Kestal; it is ignored",
                   "/z is not an option of Kestal; it is ignored"]
        self.assertEqual(lines[:2], notices)
        _, _, problems = split_closing(lines)
        self.assertEqual(problems, notices)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["ZZ Header", "A.ZIP        a", "B.ZIP        b"])

    def test_the_control_file_named_by_its_host_path(self):
        # Run from another directory, which holds no control file: without it
        # the header line would be sorted in with the entries.
        os.makedirs(self.board.path("ELSEWHERE"))
        self.board.write("Conf/My.Ctl", control_file(header_lines=1))
        os.remove(self.board.path("BBS/KESTAL.CTL"))
        out, status, err = self.board.run_piped("/L", "/S", self.board.path("Conf/My.Ctl"),
                                                cwd=self.board.path("ELSEWHERE"))
        self.assertEqual(status, 0, out + err)
        self.assertNotIn("is not an option", out)
        self.assertNotIn("No control file", out)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["ZZ Header", "A.ZIP        a", "B.ZIP        b"])


class ProblemsAndAnswers(BoardTest):
    def test_every_problem_is_listed_after_the_run(self):
        os.makedirs(self.board.path("EMPTY"))
        out, status, err = self.board.run_piped("/L", cwd=self.board.path("EMPTY"))
        self.assertEqual(status, 0, out + err)
        _, _, problems = split_closing(out.split("\n"))
        self.assertEqual(problems, [
            "No control file KESTAL.CTL found: using the defaults (0 header lines, no ignored names, no board directory)",
            "FLSEARCH.CTL missing - aborting edit"])

    def test_a_question_nobody_answered_says_how_it_was_settled(self):
        self.board.write("BBS/KESTAL.CTL", control_file())
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area"))
        cases = (
            (["/L", "/A"], "> K (automatic mode)"),
            (["/L"], "> Q (end of input)"),
        )
        for args, settled in cases:
            with self.subTest(args=args):
                self.board.write("A/FILES.BBS", crlf("GONE.ZIP     gone"))
                out, status, err = self.board.run_piped(*args)
                self.assertEqual(status, 0, out + err)
                lines = out.split("\n")
                self.assertEqual(lines[lines.index(DEAD_QUESTION) + 1], settled, out)


class KeysBeforeTheDoor(BoardTest):
    def test_keys_waiting_on_the_sysops_terminal_are_dropped(self):
        board_with_door(self.board)
        self.board.write("A/FILES.BBS", crlf("GONE.ZIP     gone"))
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area"))
        # The sysop's terminal, with keys typed there before the door starts.
        master, slave = os.openpty()
        set_window_size(slave)
        self.addCleanup(os.close, slave)
        os.write(master, b"xr\r")
        time.sleep(0.2)
        door = Door(self.board, console=False, env={"KESTAL_CONSOLE": os.ttyname(slave)})
        self.addCleanup(door.close)
        door.start()
        door.local = Side("local", master)
        door.wait_caller(PRESS)
        door.wait_local(PRESS)
        # Nothing answers the start screen but the caller.
        deadline = time.time() + 1.0
        while time.time() < deadline:
            door.pump(0.05)
        self.assertIsNone(door.caller.find(DEAD_QUESTION), door.caller.text())
        door.send("x")
        door.wait_caller(DEAD_QUESTION)
        door.send("k")
        door.wait_caller("Press any key to continue")


if __name__ == "__main__":
    main()
