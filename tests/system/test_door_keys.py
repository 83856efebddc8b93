"""Door keys as caller and sysop meet them: typing from either side, the line
editor, the sysop's hot keys (chat, screen off, back to the board, shell, the
notice) and the status rows."""

import os
import re
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import BoardTest, crlf, main  # noqa: E402
from door_harness import (  # noqa: E402
    ALT_F1, ESC, F10, F5, F8, F9, OFFER_QUESTION, PRESS, STATUS_KEYS, board_with_door, Door,
    drop_file)



class DoorTest(BoardTest):
    def setUp(self):
        super().setUp()
        board_with_door(self.board)
        os.makedirs(self.board.path("A"))
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))

    def door(self, *args, **kw):
        door = Door(self.board, **kw)
        self.addCleanup(door.close)
        return door.start(*args)

    def files(self, *names):
        self.board.write("A/FILES.BBS", b"")
        for name in names:
            self.board.write("A/" + name, b"data")

    def finish(self, door):
        """The exit screen and the end."""
        door.wait_caller("Thank you for using Kestal 1.70")
        door.send("x")
        self.assertEqual(door.wait_exit(), 0)

    def at_offer(self, **kw):
        """A door waiting for NEW.ZIP's description, where hot keys act and the
        typing goes on afterwards."""
        self.files("NEW.ZIP")
        door = self.door(**kw)
        door.wait_caller(PRESS)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.wait_local(OFFER_QUESTION)
        return door


class Typing(DoorTest):
    def test_letters_tab_and_del_from_either_side(self):
        self.files("NEW.ZIP")
        door = self.door()
        door.wait_caller(PRESS)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.send("aB\tc\x7fd")
        door.wait_caller("aB d")
        door.local_key("Ef")
        door.wait_caller("aB dEf")
        door.wait_local("aB dEf")
        door.send("\r")
        self.finish(door)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      aB dEf"])

    def test_line_editor(self):
        self.files("A.ZIP", "B.ZIP", "C.ZIP")
        door = self.door()
        door.wait_caller(PRESS)
        door.send("x")
        # BS on an empty line sends nothing; the length limit is 256.
        door.wait_caller(OFFER_QUESTION)
        before = len(door.caller.raw)
        door.send("\b\b")
        time.sleep(0.3)
        door.pump()
        self.assertEqual(door.caller.raw[before:], b"")
        door.send("x" * 300 + "\r")
        door.wait_caller("B.ZIP")
        # Enter on an empty line skips the file.
        door.wait_caller(OFFER_QUESTION)
        door.send("\r")
        door.wait_caller("C.ZIP")
        # A hot key inside the line editor leaves the text as it was.
        door.wait_caller(OFFER_QUESTION)
        door.send("Hot")
        door.wait_caller("Hot")
        door.local_key(F9)
        time.sleep(0.2)
        door.local_key(F9)
        time.sleep(0.2)
        door.send(" key\b\bY\r")
        self.finish(door)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"),
                         ["A.ZIP        " + "x" * 256, "C.ZIP        Hot kY"])


class HotKeys(DoorTest):
    def test_chat_wraps_and_ends_from_either_side(self):
        door = self.at_offer()
        door.local_key(F10)
        greeting = "Hi John, this is Sam ..."
        door.wait_caller(greeting)
        door.wait_local(greeting)
        door.send("w" * 68 + " next")
        door.wait_caller("next")
        door.local_key(F10)  # no second chat
        door.send("\r" + "a" * 78 + "bc")
        door.wait_caller("bc")
        door.local_key("sysop")
        door.wait_caller("sysop")
        door.send(ESC)
        door.wait_caller("* Chat mode ended. *")
        door.wait_local("* Chat mode ended. *")
        # The question that waited is shown again below the chat.
        ended = lambda side: side.rows().index("* Chat mode ended. *")  # noqa: E731
        for side in (door.caller, door.local):
            door.wait_until(lambda: side.rows()[ended(side) + 1:ended(side) + 4] == [
                "Security Level / Description of File Area:  Area one", "File name not in FILES.BBS:  NEW.ZIP",
                OFFER_QUESTION], "the question again on the %s screen" % side.name)
        rows = door.caller.rows()
        self.assertEqual(door.caller.text().count(greeting), 1)
        self.assertIn("w" * 68, rows)               # the blank after 68 ends the line
        self.assertIn("next", rows)
        self.assertIn("a" * 78, rows)               # the 79th character opens a new line
        self.assertIn("bcsysop", rows)
        self.assertIn(b"\x1b[0;1;33mw", door.caller.raw)  # chat typing in bright yellow
        # The sysop sees the same, with the blinking mark where a key is awaited.
        self.assertEqual([r.rstrip("_") for r in door.local.rows()[:23]], rows[:23])
        # A second chat ends from the local keyboard; the description goes on.
        door.local_key(F10)
        door.wait_until(lambda: door.caller.text().count(greeting) == 2, "a second chat")
        time.sleep(0.1)
        door.local_key(ESC)
        door.wait_until(lambda: door.caller.text().count("* Chat mode ended. *") == 2, "its end")
        door.send("After chat\r")
        self.finish(door)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      After chat"])

    def test_screen_key_blanks_the_local_screen_while_the_caller_reads_on(self):
        door = self.at_offer()
        door.local_key(F9)
        # The blank screen may reach the terminal in more than one write.
        door.wait_until(lambda: door.local.text().strip() == "", "the local screen blanked")
        door.send("Seen by the caller only\r")
        door.wait_caller("Thank you for using Kestal 1.70")
        time.sleep(0.3)
        door.pump()
        local = door.local.text()
        self.assertNotIn("Seen", local)
        self.assertNotIn("Thank you", local)
        self.assertNotIn("Porchwick", local)
        self.assertIn("Time left: 60", local)  # the time field still counts on the blank screen
        self.assertIn("Seen by the caller only", door.caller.raw.decode())
        # Back on: the screen is cleared; being a key, it also answers the
        # exit screen's wait.
        door.local_key(F9)
        self.assertEqual(door.wait_exit(), 0)

    def test_board_key_returns_to_the_board(self):
        for graphics, message in (("1", b"\x1b[0;1;34m Returning to \x1b[0;1;33mTest Board\x1b[0;1;34m .....\x1b[0;37m"),
                                  ("0", b"\fReturning to Test Board .....")):
            with self.subTest(graphics=graphics):
                board_with_door(self.board, graphics=graphics)
                door = self.at_offer()
                door.local_key(F8)
                self.assertEqual(door.wait_exit(), 0)
                self.assertTrue(door.caller.raw.endswith(message), door.caller.raw[-100:])
                self.assertEqual(self.board.read("A/FILES.BBS"), b"")  # nothing written

    def test_shell_key_runs_the_sysops_shell_on_the_local_console(self):
        shell = self.board.path("shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\necho SHELL OUTPUT\necho on-terminal-$(tty | cut -c1-5)\nexit 0\n")
        os.chmod(shell, stat.S_IRWXU)
        door = self.at_offer(env={"SHELL": shell})
        door.send("Half")
        door.wait_caller("Half")
        door.local_key(F5)
        door.wait_caller("The Sysop has returned from DOS, thanks for waiting.")
        self.assertIn("The Sysop has Shelled to DOS, please wait....", door.caller.text())
        door.wait_raw(door.local, b"on-terminal-/dev/")
        self.assertIn(b"Porchwick DOS Shell.", door.local.raw)
        self.assertIn(b"Type `EXIT' to return to door.", door.local.raw)
        self.assertNotIn(b"SHELL OUTPUT", door.caller.raw)
        door.wait_local(" John Doe")  # the status line is back
        door.send(" typed\r")
        self.finish(door)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      Half typed"])

    def test_shell_has_job_control_and_ctrl_c_reaches_its_job(self):
        # The console is the controlling terminal of the sysop's terminal
        # pane, as a terminal window is: the shell still gets a terminal of
        # its own, with job control, and Ctrl-C in it never reaches the pane.
        door = self.at_offer(env={"SHELL": "/bin/bash"}, console_pane=True)
        door.send("Half")
        door.wait_caller("Half")
        door.local_key(F5)
        door.wait_raw(door.local, b"Type `EXIT' to return to door.")
        door.wait_until(lambda: re.search(rb"[#$] $", door.local.raw), "the shell's prompt")
        door.local_key(b'echo "fl""ags-$-"\r')
        door.wait_raw(door.local, b"flags-")
        door.wait_until(lambda: re.search(rb"flags-\w+\r\n", door.local.raw), "the shell's flags")
        self.assertIn(b"m", re.search(rb"flags-(\w+)", door.local.raw).group(1))  # monitor: job control
        self.assertNotIn(b"no job control", door.local.raw)
        door.local_key(b"sleep 30\r")
        time.sleep(0.5)
        door.local_key(b"\x03")
        door.local_key(b'echo "st""atus-$?"\r')
        door.wait_raw(door.local, b"status-130", timeout=10)
        self.assertIsNone(door.pane.poll(), "Ctrl-C reached the sysop's terminal pane")
        door.local_key(b"exit\r")
        returned = "The Sysop has returned from DOS, thanks for waiting."
        door.wait_caller(returned)
        # The question that waited is shown again below, with what was typed.
        door.wait_caller(OFFER_QUESTION)
        rows = door.caller.rows()
        at = rows.index(returned)
        self.assertEqual(rows[at + 1:at + 5], ["Security Level / Description of File Area:  Area one",
                                               "File name not in FILES.BBS:  NEW.ZIP", OFFER_QUESTION, "Half"])
        door.wait_local(" John Doe")  # the status line is back
        self.assertIsNone(door.proc.poll())
        door.send(" typed\r")
        self.finish(door)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      Half typed"])
        self.assertIsNone(door.pane.poll())

    def test_no_shell_on_a_console_taken_by_default(self):
        marker = self.board.path("shell-ran")
        shell = self.board.path("shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\ntouch %s\n" % marker)
        os.chmod(shell, stat.S_IRWXU)
        self.board.write("BBS/DORINFO1.DEF", drop_file(com_port="COM0"))
        self.files("NEW.ZIP")
        door = self.door(transport="stdio", console=False, env={"SHELL": shell})
        door.wait_caller(PRESS)
        door.send(F5)
        time.sleep(0.5)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        self.assertNotIn("Shelled", door.caller.text())
        door.send(F8)
        self.assertEqual(door.wait_exit(), 0)
        self.assertFalse(os.path.exists(marker))

    def test_notice_key_shows_one_local_line(self):
        door = self.at_offer()
        door.local_key(ALT_F1)
        door.wait_local("Porchwick door layer for Kestal 1.70")
        self.assertNotIn(b"Porchwick", door.caller.raw)
        door.send("\r")
        self.finish(door)


class StatusRows(DoorTest):
    def status(self, **drop):
        self.board.write("BBS/DORINFO1.DEF", drop_file(**drop))
        self.files()
        door = self.door()
        door.wait_local(PRESS)
        door.wait_local("Time left:")
        return door

    def test_names_speeds_and_minutes(self):
        cases = [
            # A 26-character name fills its field; "     Local" fills the speed's.
            (dict(first="MAXIMILIAN", last="ABERCROMBIESMYTH", baud="0 BAUD,N,8,1", minutes="45"),
             " Maximilian Abercrombiesmyth   Porchwick" + " " * 29 + "     Local", " Time left: 45  "),
            # Too long for its field: cut.
            (dict(first="BARTHOLOMEW", last="VANDERWATERINGTON", baud="115200 BAUD", minutes="120"),
             " Bartholomew Vanderwateringt   Porchwick" + " " * 29 + "115200 BAU", " Time left: 120 "),
        ]
        for drop, row24, field in cases:
            with self.subTest(**drop):
                door = self.status(**drop)
                self.assertEqual(door.local.row(24), row24)
                self.assertEqual(door.local.row(25), field + STATUS_KEYS)
                door.send("x")
                self.finish(door)

    def test_negative_time_left(self):
        self.board.write("BBS/DORINFO1.DEF", drop_file(minutes="-3"))
        self.files()
        door = self.door()
        door.wait_local("out of time")
        self.assertEqual(door.local.row(25), " Time left:-3   " + STATUS_KEYS)
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    main()
