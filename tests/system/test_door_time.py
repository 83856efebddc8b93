"""The caller's time under libfaketime, the door's clock moved by the test so
that minutes pass at once: no time at the start, the two-minute warning, the
end at the next clear screen, midnight, and the inactivity limit. No result
depends on how fast the machine is: each move leaves half a minute or more
before the next boundary."""

import fcntl
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import BoardTest, crlf, main  # noqa: E402
from door_harness import (  # noqa: E402
    FAKETIME_LIB, OFFER_QUESTION, PRESS, board_with_door, Door, MovedClock)

SORRY = b"\x1b[0;1;31m\r\n\r\n         ****** SORRY!!  But you are out of time!! ******"
WARNING = b"        ****** WARNING: You only have 2 minutes remaining! ******"
INACTIVE = b"USER INACTIVITY TIMEOUT."


class TimeTest(BoardTest):
    def setUp(self):
        super().setUp()
        if not os.path.exists(FAKETIME_LIB):
            self.fail("libfaketime is not installed (scripts/install-deps.sh test)")
        os.makedirs(self.board.path("A"))
        self.board.write("A/FILES.BBS", b"")
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))

    def door(self, minutes, start=None, files=("NEW.ZIP",), faketime=None):
        """A door for a caller with `minutes` left; from `start` on, its clock is
        self.clock, moved by the test (else as `faketime` says, if given)."""
        board_with_door(self.board, minutes=minutes)
        for name in files:
            self.board.write("A/" + name, b"data")
        self.clock = None
        if start:
            self.clock = MovedClock(start)
            self.addCleanup(self.clock.cleanup)
        door = Door(self.board, clock=self.clock, faketime=faketime)
        self.addCleanup(door.close)
        return door.start()

    def time_left(self, door):
        found = re.search(r"Time left:\s*(-?\d+)", door.local.row(25))
        return int(found.group(1)) if found else None


class Limits(TimeTest):
    def test_no_minutes_at_the_start_ends_the_door_at_once(self):
        # The clock ten times as fast: the door's pauses are short.
        door = self.door("0", faketime="+0 x10")
        self.assertEqual(door.wait_exit(), 0)
        self.assertIn(SORRY, door.caller.raw)
        self.assertNotIn(b"Press any key", door.caller.raw)
        self.assertTrue(door.caller.raw.endswith(b"\x1b[0;1;33mTest Board\x1b[0;1;34m .....\x1b[0;37m"))

    def test_two_minute_warning_shows_once_and_is_erased(self):
        # The start minute is 12:00, and a clear screen between 12:00:30 and
        # 12:01:30 finds two minutes left.
        door = self.door("3", start="2026-03-02 12:00:00", files=("A.ZIP", "B.ZIP"))
        door.wait_caller(PRESS)
        self.clock.move_to(60)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        self.assertEqual(door.caller.raw.count(WARNING), 1, door.caller.raw[-500:])
        after = door.caller.raw.split(WARNING, 1)[1]
        self.assertTrue(after.startswith(b"\b \b" * 65 + b"\x1b[0;1;37m\x1b[u"), after[:80])
        self.assertIn(b"\x1b[s\x1b[0;1;31m\r\n\r\n" + WARNING, door.caller.raw)
        # The caller's screen is whole again: the warning has gone from it.
        self.assertNotIn("WARNING", door.caller.text())
        door.send("\r")
        door.wait_caller("B.ZIP")
        door.send("\r")
        door.wait_caller("Thank you")
        door.send("x")
        door.wait_exit()
        self.assertEqual(door.caller.raw.count(WARNING), 1)

    def test_out_of_time_at_the_next_clear_screen(self):
        door = self.door("1", start="2026-03-02 12:00:00")
        door.wait_caller(PRESS)
        # Nearly two minutes: the time runs out while the door waits, before
        # the wait itself would time out.
        self.clock.move_to(110)
        door.send("x")
        self.assertEqual(door.wait_exit(), 0)
        raw = door.caller.raw
        self.assertIn(SORRY, raw)
        # It came at the clear screen of the next heading, before its text.
        self.assertNotIn(b"Getting File Areas", raw)
        self.assertNotIn(WARNING, raw)

    def test_a_run_across_midnight_keeps_its_minutes(self):
        door = self.door("30", start="2026-03-02 23:59:30")
        door.wait_caller(PRESS)
        self.assertEqual(self.time_left(door), 30)
        self.clock.move_to(120)  # two minutes, past midnight
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.wait_local(OFFER_QUESTION)
        self.assertIn(self.time_left(door), (27, 28))
        door.send("\r")
        door.wait_caller("Thank you")
        door.send("x")
        door.wait_exit()


class WhileWaiting(TimeTest):
    def test_the_time_left_moves_while_the_door_waits_for_a_key(self):
        # Twenty times as fast: a minute is three seconds, and the wait would
        # time out after six to nine.
        door = self.door("10", faketime="@2026-03-02 12:00:00 x20")
        door.wait_caller(PRESS)
        door.wait_local(PRESS)
        self.assertEqual(self.time_left(door), 10)
        door.wait_until(lambda: self.time_left(door) == 9, "time left 9", timeout=5)
        self.assertNotIn(INACTIVE, door.caller.raw)
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.send("\r")
        door.wait_caller("Thank you")
        door.send("x")
        self.assertEqual(door.wait_exit(), 0)


class Inactivity(TimeTest):
    def test_idle_caller_is_timed_out_after_two_to_three_minutes(self):
        for start in ("2026-03-02 12:00:00", "2026-03-02 23:59:10"):  # the second wait spans midnight
            with self.subTest(start=start):
                door = self.door("60", start=start)
                door.wait_caller(PRESS)
                # Two minutes idle: still waiting (the wait looks at the clock
                # at least once a second). The rounded minute number changes
                # at :30, so "three minutes" may be as few as 140 seconds.
                self.clock.move_to(120)
                door.read_for(2)
                self.assertNotIn(INACTIVE, door.caller.raw)
                self.assertIsNone(door.proc.poll())
                # Nearly three minutes: timed out, well before a fourth minute
                # could pass.
                self.clock.move_to(170)
                door.wait_raw(door.caller, INACTIVE, timeout=15)
                # The door's last pauses need not take their real seconds.
                self.clock.move_to(300, rate=10)
                self.assertIn(b"\r\n\r\n\r\n\x1b[0;1;31m" + b" " * 19 + INACTIVE, door.caller.raw)
                self.assertEqual(door.wait_exit(), 0)
                self.assertIn(b"Returning to", door.caller.raw)


class StalledCaller(TimeTest):
    """A caller who stays connected but reads nothing: the door's output waits, and the wait
    counts toward the caller's time and the idle minutes."""

    def test_door_that_cannot_send_ends_when_time_or_patience_runs_out(self):
        self.board.write("BBS/KESTAL.FDS", crlf("*.ZIP  Zip file", "---"))
        for name in ("F%03d.ZIP" % i for i in range(800)):
            self.board.write("A/" + name, b"data")
        listing = self.board.read("A/FILES.BBS")
        # Thirty times as fast: the minute allowed is two seconds, the idle
        # limit four to six.
        for transport, minutes in (("fd", "1"), ("stdio", "1"), ("fd", "60")):
            with self.subTest(transport=transport, minutes=minutes):
                board_with_door(self.board, minutes=minutes)
                door = Door(self.board, transport=transport, console=False, send_buffer=4096,
                            faketime="@2026-03-02 12:00:00 x30")
                self.addCleanup(door.close)
                door.start("/A")
                door.wait_raw(door.caller, b"Getting File Names from FILES.BBS")
                door.stop_reading()
                try:
                    self.assertEqual(door.wait_exit(timeout=60), 0)
                finally:
                    door.close()
                self.assertIn(b"Carrier lost -- Returning to the BBS.", door.stderr)
                self.assertEqual(self.board.read("A/FILES.BBS"), listing)
                self.assertEqual(sorted(n for n in os.listdir(self.board.path("A")) if not n.endswith(".ZIP")),
                                 ["FILES.BAK", "FILES.BBS"])
                held = os.open(self.board.path("A"), os.O_RDONLY | os.O_DIRECTORY)
                try:
                    fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)  # the area's lock is free
                finally:
                    os.close(held)


if __name__ == "__main__":
    main()
