"""Door runs as a board starts them: the caller on each kind of link, the sysop
at the local console, the start and exit screens on both sides, ANSI and plain
callers, the "More?" pause, the local scrolling above the status line, the
start-up failures, a lost carrier and a local log-on."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, SOURCE, BoardTest, crlf, main  # noqa: E402
from door_harness import (  # noqa: E402
    ANSI_CLEAR, CARRIER_LOST, DEAD_QUESTION, F8, FAREWELL, OFFER_QUESTION, PRESS, STATUS_KEYS,
    board_with_door, Door, door_control_file, drop_file, log_before_summary)


# The door's clock under libfaketime, from noon and FAST times as fast: the
# door's own pauses (two to four seconds at its end and at its start-up
# failures) take a fraction of their time, and the caller's first minute lasts
# six seconds of the test.
FAST = 5
FAST_CLOCK = "@2026-03-02 12:00:00 x%d" % FAST
# A clock ten times as slow, under which a pause of two seconds would last
# twenty: what must not pause is seen not to.
SLOW_CLOCK = "+0 x0.1"


class DoorTest(BoardTest):
    def setUp(self):
        super().setUp()
        board_with_door(self.board)

    def door(self, *args, **kw):
        kw.setdefault("faketime", FAST_CLOCK)
        door = Door(self.board, **kw)
        self.addCleanup(door.close)
        return door.start(*args)

    def area(self, name, listing=None, files=()):
        os.makedirs(self.board.path(name), exist_ok=True)
        if listing is not None:
            self.board.write(name + "/FILES.BBS", crlf(*listing))
        for f in files:
            self.board.write(name + "/" + f, b"data")

    def areas(self, *items):
        self.board.write("BBS/FLSEARCH.CTL", crlf(*items))


class WholeRun(DoorTest):
    """A check with a dead entry removed and a new file described, answered by
    the caller, on every kind of link."""

    def test_each_link_carries_a_whole_run(self):
        for transport in ("fd", "telnet", "stdio", "serial", "tcp"):
            with self.subTest(transport=transport):
                self.area("A", ["GONE.ZIP     gone", "KEEP.ZIP     kept"], ["KEEP.ZIP", "NEW.ZIP"])
                self.areas("C:\\A Area_one")
                door = self.door(transport=transport)
                door.wait_caller(PRESS)
                door.send("x")
                door.wait_caller(DEAD_QUESTION)
                self.assertEqual(door.caller.row(1), "GONE.ZIP does not exit in C:\\A")
                door.send("r")
                door.wait_caller(OFFER_QUESTION)
                door.send("Brand new\r")
                door.wait_caller(PRESS)
                door.wait_caller(FAREWELL)
                door.send("x")
                self.assertEqual(door.wait_exit(), 0)
                self.assertIn("Returning to Test Board .....", door.caller.text())
                self.assertEqual(self.board.listing_lines("A/FILES.BBS"),
                                 ["KEEP.ZIP     kept", "NEW.ZIP      Brand new"])
                # Nothing of the local console reaches standard output or error.
                self.assertEqual(door.stdout, b"")
                self.assertEqual(door.stderr, b"")

    def test_start_screen_on_both_sides_then_the_local_layout(self):
        self.area("A", [], [])
        self.areas("C:\\A Area_one")
        door = self.door()
        self.assertEqual(door.wait_caller(PRESS), (4, 1))
        self.assertEqual(door.wait_local(PRESS), (4, 1))
        for side in (door.caller, door.local):
            self.assertEqual(side.row(1), "Kestal Version 1.70")
        self.assertEqual(door.local.row(24), " John Doe" + " " * 19 + "   Porchwick" + " " * 29 + "2400 BAUD")
        self.assertEqual(door.local.row(25), " Time left: 60  " + STATUS_KEYS)
        self.assertNotIn("Porchwick", door.caller.text())  # the status line is the sysop's
        door.send("x")
        door.wait_caller(PRESS)
        door.wait_caller(FAREWELL)
        door.wait_local(FAREWELL)
        door.send("x")
        self.assertEqual(door.wait_exit(), 0)

    def test_automatic_run_waits_for_no_key(self):
        self.area("A", ["KEEP.ZIP     kept"], ["KEEP.ZIP"])
        self.areas("C:\\A Area_one")
        door = self.door("/A")
        self.assertEqual(door.wait_exit(), 0)
        self.assertIn(FAREWELL, door.caller.raw.decode("cp437"))
        self.assertIn("Returning to", door.caller.text())


class Callers(DoorTest):
    def test_ansi_caller_gets_colours_and_the_clear_sequence(self):
        self.area("A", [], ["NEW.ZIP"])
        self.areas("C:\\A Area_one")
        door = self.door()
        door.wait_caller(PRESS)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        self.assertIn(ANSI_CLEAR, door.caller.raw)
        self.assertIn(b"\x1b[0;1;37m", door.caller.raw)  # the line editor's colour
        self.assertNotIn(b"\f", door.caller.raw)
        door.send("\r")
        door.wait_caller(PRESS)
        door.send("x")
        door.wait_exit()
        self.assertIn(b"\x1b[0;1;34m Returning to \x1b[0;1;33mTest Board\x1b[0;1;34m .....\x1b[0;37m",
                      door.caller.raw)

    def test_plain_caller_gets_form_feeds_and_no_sequences(self):
        board_with_door(self.board, graphics="0")
        self.area("A", [], ["NEW.ZIP"])
        self.areas("C:\\A Area_one")
        door = self.door()
        door.wait_caller(PRESS)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.send("\r")
        door.wait_caller(PRESS)
        door.send("x")
        door.wait_exit()
        self.assertIn(b"\f", door.caller.raw)
        self.assertNotIn(b"\x1b", door.caller.raw)
        self.assertTrue(door.caller.raw.endswith(b"Returning to Test Board ....."), door.caller.raw[-80:])
        # The local screen shows the same plain text.
        self.assertIn(b"Returning to Test Board", door.local.raw)


class MorePause(DoorTest):
    """Unlisted names that cannot be listed each give one line without a clear
    screen in between: enough lines for the pause and the local scrolling."""

    def setUp(self):
        super().setUp()
        names = ["X %02d" % i for i in range(1, 31)]
        self.area("A", [], names)
        self.areas("C:\\A")

    @staticmethod
    def line(i):
        return "X %02d cannot be listed in C:\\A: its name holds a blank or a control character" % i

    def test_more_after_twenty_three_line_ends_and_both_answers(self):
        for answer in ("y", "n"):
            with self.subTest(answer=answer):
                door = self.door("/A")
                door.wait_raw(door.caller, b"Y/n")
                # The heading and 22 lines, then the prompt right after the 23rd.
                self.assertIn((self.line(22) + "\x1b[0;1;33mMore? \x1b[0;1;31m[\x1b[0;1;33mY/n\x1b[0;1;31m]"
                               "\x1b[0;1;33m: ").encode(), door.caller.raw)
                self.assertIsNone(door.caller.find(self.line(23)))
                door.send(answer)
                door.wait_raw(door.caller, self.line(30).encode())
                self.assertIn(self.line(22).encode() + b"\x1b[0;1;33mMore?", door.caller.raw)
                self.assertIn(b"\b \b" * 14, door.caller.raw)
                self.assertEqual(door.wait_exit(), 0)

    def test_other_keys_do_not_answer_the_prompt(self):
        door = self.door("/A")
        door.wait_raw(door.caller, b"Y/n")
        door.send("x5\x1b")
        time.sleep(0.3)
        door.pump()
        self.assertIsNone(door.caller.find(self.line(23)))
        door.send("\r")
        door.wait_raw(door.caller, self.line(30).encode())
        door.wait_exit()

    def test_local_screen_scrolls_within_rows_one_to_twenty_three(self):
        for i in range(31, 51):
            self.board.write("A/X %02d" % i, b"data")
        door = self.door("/A")
        door.wait_raw(door.caller, b"Y/n")
        door.send("y")
        # The second prompt: a wait, so the local screen stands still.
        door.wait_until(lambda: door.caller.raw.count(b"Y/n") == 2, "the second prompt")
        door.wait_local(self.line(45) + "More")
        door.wait_local("? [Y/n]: _")  # drawn whole, the cursor mark too
        # Rows 1 to 23 have scrolled line by line; the prompt, past column 80,
        # ends on row 23 with the cursor mark; the status rows stayed.
        for row in range(1, 22):
            self.assertEqual(door.local.row(row), self.line(row + 23))
        self.assertEqual(door.local.row(22), self.line(45) + "More")
        self.assertEqual(door.local.row(23), "? [Y/n]: _")
        self.assertTrue(door.local.row(24).startswith(" John Doe"))
        self.assertTrue(door.local.row(25).startswith(" Time left: 60"))
        door.send("y")
        door.wait_exit()

class StartFailures(DoorTest):
    def test_missing_configuration_file(self):
        for shown in (True, False):
            with self.subTest(console_shown=shown):
                os.remove(self.board.path("BBS/KESTAL.CTL")) if self.board.exists("BBS/KESTAL.CTL") else None
                door = Door(self.board, console=shown, faketime=FAST_CLOCK)
                self.addCleanup(door.close)
                began = time.monotonic()
                door.start()
                if shown:
                    self.assertEqual(door.wait_local("Could not find configuration file.  Exiting back to BBS!"), (8, 13))
                self.assertEqual(door.wait_exit(), 0)
                self.assertGreaterEqual((time.monotonic() - began) * FAST, 4)  # the door's seconds
                self.assertEqual(door.caller.raw, b"")
                expected = b"" if shown else (b"Could not find configuration file.  Exiting back to BBS!\n"
                                              b"At the console use kestal /L; see kestal --help and man kestal.\n")
                self.assertEqual(door.stderr, expected)
                self.assertFalse(self.board.exists("BBS/KESTAL.CTL"))  # nothing created

    def test_empty_configuration_file_is_deleted(self):
        self.board.write("BBS/KESTAL.CTL", b"")
        door = self.door(console=False)
        door.wait_exit()
        self.assertFalse(self.board.exists("BBS/KESTAL.CTL"))
        self.assertIn(b"Could not find configuration file.", door.stderr)

    def test_missing_drop_file(self):
        os.remove(self.board.path("BBS/DORINFO1.DEF"))
        door = self.door()
        began = time.monotonic()
        self.assertEqual(door.wait_local("Could not find Dorinfo1.def.  Exiting back to BBS!"), (8, 16))
        self.assertEqual(door.wait_exit(), 0)
        self.assertGreaterEqual((time.monotonic() - began) * FAST, 2.5)  # the door's seconds
        self.assertEqual(door.caller.raw, b"")
        self.assertFalse(self.board.exists("BBS/DORINFO1.DEF"))

    def test_standard_error_that_is_the_callers_line_gets_only_what_stays(self):
        # Nothing while the door waits; the message and what to do once it has
        # ended, as on the terminal of a door started by hand.
        os.remove(self.board.path("BBS/DORINFO1.DEF"))
        door = Door(self.board, transport="stdio", console=False, stderr_to_caller=True, faketime=FAST_CLOCK)
        self.addCleanup(door.close)
        door.start()
        door.pump(0.2)  # the 3-second wait is 0.6 s under the fast clock
        self.assertEqual(door.caller.raw, b"")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(door.caller.raw, b"Could not find Dorinfo1.def.  Exiting back to BBS!\r\n"
                                          b"At the console use kestal /L; see kestal --help and man kestal.\r\n")

    def test_drop_file_in_lower_case(self):
        os.rename(self.board.path("BBS/DORINFO1.DEF"), self.board.path("BBS/dorinfo1.def"))
        self.area("A", [], [])
        self.areas("C:\\A")
        door = self.door("/A")
        self.assertEqual(door.wait_exit(), 0)
        self.assertIn(FAREWELL, door.caller.raw.decode())

    def test_link_not_usable(self):
        for setting in ("fd:97", "carrier-pigeon"):
            with self.subTest(setting=setting):
                door = Door(self.board, console=False, env={"KESTAL_COMM": setting}, faketime=SLOW_CLOCK)
                self.addCleanup(door.close)
                door.transport = "fd"
                door.start()
                # The harness's socket pair is not the one named: the program
                # cannot reach a caller.
                began = time.monotonic()
                self.assertEqual(door.wait_exit(), 0)
                self.assertLess(time.monotonic() - began, 10)  # no pause: one would last 20 s or more
                err = door.stderr.decode()
                self.assertIn("ATTENTION!\n", err)
                self.assertIn("There is no fossil driver present, or you may not have set it up properly.\n", err)
                self.assertIn("Install one per instructions provided with Fossil driver and reboot.\n", err)
                self.assertEqual(door.caller.raw, b"")


class LostCarrier(DoorTest):
    def test_carrier_lost_while_output_is_sent(self):
        # Many dead entries: with /A each is reported and kept, screen after screen.
        self.area("A", ["GONE%04d.ZIP old" % i for i in range(4000)], [])
        self.areas("C:\\A")
        door = self.door("/A")
        door.wait_raw(door.caller, b"does not exit in")
        # The caller reads no more: the program fills the line and waits on
        # it, and then the caller goes.
        time.sleep(0.5)
        door.hang_up()
        door.wait_local(CARRIER_LOST, timeout=10)
        self.assertEqual(door.local.find(CARRIER_LOST), (3, 21))
        self.assertEqual(door.wait_exit(), 0)

    def test_hang_up_at_a_prompt_ends_the_door_at_once(self):
        self.area("A", [], ["NEW.ZIP"])
        self.areas("C:\\A")
        door = self.door()
        door.wait_caller(PRESS)
        time.sleep(0.3)
        began = time.monotonic()
        door.hang_up()
        door.wait_local(CARRIER_LOST)
        # Noticed in the wait, not at its inactivity limit (two to three of the
        # door's minutes, 24 s or more here).
        self.assertLess(time.monotonic() - began, 12)
        self.assertEqual(door.wait_exit(), 0)

    def test_log_line_when_no_console_is_shown(self):
        self.area("A", [], ["NEW.ZIP"])
        self.areas("C:\\A")
        door = self.door(console=False)
        door.wait_caller(PRESS)
        door.hang_up()
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(door.stderr, (CARRIER_LOST + "\n").encode())


class TheEndOnTheSysopsTerminal(DoorTest):
    """After the door has left the local screen, the sysop's terminal says why
    it ended, above the run summary."""

    def after_the_screen(self, door):
        return door.local.raw.rsplit(b"\x1b[?1049l", 1)[1].decode("utf-8", "replace")

    def test_each_way_out_says_why(self):
        self.area("A", [], ["NEW.ZIP"])
        self.areas("C:\\A")
        ways = [
            ("the end of the run", "60", lambda door: (door.send("\r"), door.wait_caller(FAREWELL), door.send("x")),
             "Door ended: the caller is back at Test Board."),
            ("F8", "60", lambda door: door.local_key(F8),
             "Door ended: the sysop sent the caller back to Test Board (F8)."),
            ("a hang-up", "60", lambda door: door.hang_up(), "Door ended: carrier lost, the caller has gone."),
            ("no time left", "0", None, "Door ended: the caller is out of time."),
        ]
        for what, minutes, end, line in ways:
            with self.subTest(what):
                board_with_door(self.board, minutes=minutes)
                door = self.door()
                if end is not None:
                    door.wait_caller(PRESS)
                    door.send("x")
                    door.wait_caller(OFFER_QUESTION)
                    end(door)
                self.assertEqual(door.wait_exit(), 0)
                shown = self.after_the_screen(door).split("\r\n")
                self.assertIn(line, shown)
                self.assertLess(shown.index(line), shown.index("Run summary:"))


class NoCaller(DoorTest):
    def test_door_started_with_its_input_at_the_end_touches_no_area(self):
        # A board's event run as a door, as a nightly job might start it: nobody
        # is on the line, so the door ends at once as for a hang-up.
        self.area("A", ["B.ZIP b", "A.ZIP a", "GONE.ZIP gone"], ["A.ZIP", "B.ZIP", "NEW.ZIP"])
        self.areas("C:\\A")
        listing = self.board.read("A/FILES.BBS")
        for args in (("/A",), ()):
            with self.subTest(args=args):
                proc = subprocess.run([KESTAL, "KESTAL.CTL", *args], cwd=self.board.path("BBS"),
                                      env=self.board.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stderr, (CARRIER_LOST + "\n").encode())
                self.assertNotIn(b"Getting File", proc.stdout)
                self.assertEqual(self.board.read("A/FILES.BBS"), listing)
                self.assertEqual(sorted(os.listdir(self.board.path("A"))), ["A.ZIP", "B.ZIP", "FILES.BBS", "NEW.ZIP"])


class Conversion(DoorTest):
    """The archive programs' own output reaches only the local screen."""

    def setUp(self):
        super().setUp()
        if not shutil.which("arj") or not shutil.which("zip"):
            self.fail("arj and zip are not installed (scripts/install-deps.sh test)")
        shutil.copy(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), self.board.path("BBS/KESTAL.CNV"))
        self.areas("C:\\A")

    def old_archive(self):
        self.area("A", ["FOO.ARJ      Foo tools"], [])
        if self.board.exists("A/FOO.ZIP"):
            os.remove(self.board.path("A/FOO.ZIP"))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "FOO.TXT"), "wb") as f:
                f.write(b"foo\r\n")
            subprocess.run(["arj", "a", "-y", self.board.path("A/FOO.ARJ"), "FOO.TXT"], cwd=work, check=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)

    def test_commands_shown_to_the_caller_programs_only_on_the_local_screen(self):
        for shown in (True, False):
            with self.subTest(console_shown=shown):
                self.old_archive()
                door = self.door("/A", "/C", console=shown)
                self.assertEqual(door.wait_exit(), 0)
                caller = door.caller.raw.decode("cp437")
                self.assertIn("Calling archive program.\r\nCommand: arj x -y '%s'\r\n"
                              % self.board.path("A/FOO.ARJ"), caller)
                self.assertIn("Command: zip -q", caller)
                self.assertNotIn("Extracting", caller)  # arj's own words
                self.assertNotIn("adding:", caller)     # zip's
                if shown:
                    self.assertIn(b"Extracting", door.local.raw)
                # The archivers' words reach neither standard stream; with no
                # local screen shown, the board's log gets the run summary.
                self.assertEqual((door.stdout, log_before_summary(door.stderr)), (b"", b""))
                if shown:
                    self.assertEqual(door.stderr, b"")
                else:
                    self.assertIn(b"  C:\\A: 1 archive converted", door.stderr)
                self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["FOO.ZIP      Foo tools"])


class LocalLogOn(DoorTest):
    def test_com0_shows_the_door_on_the_terminal_it_was_started_from(self):
        self.board.write("BBS/DORINFO1.DEF", drop_file(com_port="COM0", baud="0 BAUD,N,8,1"))
        self.area("A", [], ["NEW.ZIP"])
        self.areas("C:\\A")
        # Standard input and output a terminal; no KESTAL_CONSOLE.
        door = self.door(transport="stdio", console=False)
        term = door.caller
        term.name = "local terminal"
        door.wait_caller(PRESS)
        door.wait_caller(" Time left: 60")
        self.assertEqual(term.row(24)[69:79], "     Local")
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.send("Typed locally\r")
        door.wait_caller(FAREWELL)
        door.send(F8)
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      Typed locally"])
        # After the run the sysop's terminal tells what it did, as after /L.
        self.assertIn("C:\\A: 1 file described", term.raw.decode("utf-8", "replace"))


if __name__ == "__main__":
    main()
