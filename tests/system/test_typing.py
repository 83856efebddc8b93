"""What callers and sysops type never corrupts a listing: cursor and function
keys, control characters, DEL and LF as real terminals and clients send them,
over a socket, a pseudo-terminal and plain pipes, in a door and at the local
console; and a one-key answer sent in line mode does not answer the next
question too."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import BoardTest, Terminal, control_file, crlf, main  # noqa: E402
from door_harness import (  # noqa: E402
    DEAD_QUESTION, FAREWELL, OFFER_QUESTION, PRESS, board_with_door, Door)

# A description typed with the cursor moved left and up, Ctrl-C, Ctrl-Z (the
# DOS end-of-file mark), Ctrl-\, an ESC of its own, a character taken back
# with DEL, and Enter as a lone LF.
MESSY = b"Newtool 5\x1b[D\x1b[A\x03\x1a\x1c\x1bx\x7f\n"
CLEAN = ["A.ZIP        Newtool 5"]


class Area(BoardTest):
    def setUp(self):
        super().setUp()
        os.makedirs(self.board.path("A"))
        self.board.write("A/FILES.BBS", b"")
        for name in ("A.ZIP", "B.ZIP"):
            self.board.write("A/" + name, b"data")
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))


class DoorTyping(Area):
    def setUp(self):
        super().setUp()
        board_with_door(self.board)

    def door(self, **kw):
        door = Door(self.board, **kw)
        self.addCleanup(door.close)
        return door.start()

    def test_the_clean_description_on_every_link(self):
        for transport in ("fd", "telnet", "stdio", "pipes"):
            with self.subTest(transport=transport):
                self.board.write("A/FILES.BBS", b"")
                door = self.door(transport=transport, console=False)
                door.wait_caller(PRESS)
                door.send("x")
                door.wait_caller("File name not in FILES.BBS:  A.ZIP")
                door.send(MESSY)
                # The LF ended the line: the next file is offered, and nothing
                # of the keys reached the caller's screen but the text.
                door.wait_caller("File name not in FILES.BBS:  B.ZIP")
                door.wait_caller(OFFER_QUESTION)
                door.send("\r")
                door.wait_caller(FAREWELL)
                door.send("x")
                self.assertEqual(door.wait_exit(), 0)
                self.assertEqual(self.board.listing_lines("A/FILES.BBS"), CLEAN)
                self.assertNotIn(b"[D", door.caller.raw)
                self.assertNotIn(b"\x1a", door.caller.raw)

    def test_a_line_mode_caller_sees_the_next_question(self):
        # No negotiation and a terminal in line mode: every answer comes with
        # CR LF, or with a lone LF.
        self.board.write("A/FILES.BBS", crlf("GONE.ZIP     gone", "OLD.ZIP      old"))
        for transport, line_end in (("fd", b"\r\n"), ("telnet", b"\r\n"), ("pipes", b"\n")):
            with self.subTest(transport=transport):
                self.board.write("A/FILES.BBS", crlf("GONE.ZIP     gone", "OLD.ZIP      old"))
                door = self.door(transport=transport, console=False)
                door.wait_caller(PRESS)
                door.send(b"x" + line_end)
                door.wait_caller("GONE.ZIP does not exit in C:\\A")
                door.send(b"r" + line_end)
                door.wait_caller("OLD.ZIP does not exit in C:\\A")
                door.wait_caller(DEAD_QUESTION)
                door.send(b"r" + line_end)
                door.wait_caller("File name not in FILES.BBS:  A.ZIP")
                door.send(b"first" + line_end)
                door.wait_caller("File name not in FILES.BBS:  B.ZIP")
                door.send(line_end)
                door.wait_caller(FAREWELL)
                door.send(b"x" + line_end)
                self.assertEqual(door.wait_exit(), 0)
                self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["A.ZIP        first"])

    def test_a_telnet_door_offers_to_echo_and_to_suppress_go_ahead(self):
        door = self.door(transport="telnet", console=False)
        door.wait_caller(PRESS)
        IAC, WILL, ECHO, SGA = 255, 251, 1, 3
        self.assertTrue(door.caller.raw.startswith(bytes([IAC, WILL, ECHO, IAC, WILL, SGA])), door.caller.raw[:20])
        # The client agrees: nothing more is said about it.
        door.send(bytes([IAC, 253, ECHO, IAC, 253, SGA]))
        door.send("x")
        door.wait_caller("File name not in FILES.BBS:  A.ZIP")
        self.assertEqual(door.caller.raw.count(bytes([IAC, WILL])), 2)
        door.send("\r\r")
        door.wait_caller(FAREWELL)
        door.send("x")
        self.assertEqual(door.wait_exit(), 0)


class LocalTyping(Area):
    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", control_file())

    def test_the_clean_description_through_plain_pipes(self):
        # As ssh -T gives: every line ends in a lone LF.
        out, status, err = self.board.run_piped("/L", keys=MESSY + b"\n")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), CLEAN)
        self.assertIn("File name not in FILES.BBS:  B.ZIP", out)

    def test_the_clean_description_on_a_terminal(self):
        # Ctrl-C, Ctrl-Z and Ctrl-\ are the terminal's signals here, not keys.
        term = Terminal(self.board, "/L")
        self.addCleanup(term.close)
        term.wait_for("File name not in FILES.BBS:  A.ZIP")
        term.send(b"Newtool 5\x1b[D\x1b[A\x01\x1bx\x7f\n")
        term.wait_for("File name not in FILES.BBS:  B.ZIP")
        term.send(b"\r")
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), CLEAN)


if __name__ == "__main__":
    main()
