"""Messages built from names and paths fit the 80-column screens: cut to 79
columns with "..." on the caller's and the local screen, so that a "More?" page
holds 23 rows and the heading stays in view; the transcript keeps them whole."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import BoardTest, Terminal, control_file, crlf, main  # noqa: E402
from door_harness import board_with_door, Door  # noqa: E402

DEEP = "FILES\\UPLOADS\\FROM_CALLERS\\NEW_ARRIVALS\\THIS_WEEK\\MONDAY"
AREA = "C:\\" + DEEP
HEADING = "Checking for Existence of Files & Duplicates in " + AREA
DEAD = "GONE.ZIP does not exist in " + AREA


def unlistable(i):
    return "X %02d cannot be listed in %s: its name holds a blank or a control character" % (i, AREA)


def cut(line):
    return line if len(line) <= 79 else line[:76] + "..."


class LineFit(BoardTest):
    def setUp(self):
        super().setUp()
        os.makedirs(self.board.path(DEEP))
        self.board.write("BBS/FLSEARCH.CTL", crlf(AREA + " Monday"))

    def test_a_door_page_holds_twenty_three_rows_of_cut_lines(self):
        board_with_door(self.board)
        self.board.write(DEEP + "/FILES.BBS", b"")
        for i in range(1, 31):
            self.board.write(DEEP + "/X %02d" % i, b"data")
        door = Door(self.board)
        self.addCleanup(door.close)
        door.start("/A")
        door.wait_raw(door.caller, b"Y/n")
        door.wait_local("ore? [Y/n]")
        # The caller's screen: the heading, 22 lines, the prompt after the last.
        rows = door.caller.rows()
        self.assertEqual(rows[0], cut(HEADING))
        self.assertEqual(rows[1:22], [cut(unlistable(i)) for i in range(1, 22)])
        self.assertTrue(rows[22].startswith(cut(unlistable(22))))
        self.assertTrue(all(len(row) <= 79 for row in rows[:22]))
        # The local screen shows the same lines, scrolled above the status rows.
        self.assertEqual(door.local.rows()[:21], [cut(unlistable(i)) for i in range(1, 22)])
        door.send("y")
        self.assertEqual(door.wait_exit(), 0)
        # After the door, the problems of the run stand whole.
        self.assertIn(unlistable(30).encode(), door.local.raw.rsplit(b"\x1b[?1049l", 1)[1])

    def test_the_local_screen_cuts_and_the_transcript_keeps_whole(self):
        self.board.write("BBS/KESTAL.CTL", control_file())
        self.board.write(DEEP + "/FILES.BBS", crlf("GONE.ZIP     gone"))
        out, status, err = self.board.run_piped("/L", keys=b"k")
        self.assertEqual(status, 0, out + err)
        self.assertIn(HEADING + "\n", out)
        self.assertIn(DEAD + "\n", out)

        term = Terminal(self.board, "/L")
        self.addCleanup(term.close)
        term.wait_for("[r/K/q]")
        self.assertEqual(term.rows()[:2], [cut(DEAD), "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]"])
        term.send("k")
        self.assertEqual(term.wait_exit(), 0)


if __name__ == "__main__":
    main()
