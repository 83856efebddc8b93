"""End-to-end: a run that ends before an area's listing naming its new archives
is written back leaves the area exactly as it was: stopped by a signal (Ctrl-C,
SIGTERM, SIGHUP) during a question or during an archiver, by ESC, or by a door
caller who goes. A stop signal ends the run as ESC does: one line says where,
the summary follows, and the exit status is 128 plus the signal."""

import os
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_harness import Door, board_with_door  # noqa: E402
from kestal_harness import (KESTAL, SOURCE, BoardTest, Terminal, control_file, crlf, main,  # noqa: E402
                            split_closing)
from test_convert import make_archive  # noqa: E402

AREA = "FILES/NEW"
DONE = "FILES/DONE"
MEMBERS = {"FOO.EXE": b"MZ" + bytes(range(256)) * 8, "README.TXT": b"Foo tools\r\n"}
LISTING = crlf("FOO.ARJ    Foo tools", "SLOW.SLO   Slow to unpack", "NOTES.TXT  Notes")


class PipedRun:
    """kestal with standard input and output pipes, its transcript read as it comes."""

    def __init__(self, board, *args):
        self.proc = subprocess.Popen([KESTAL, *args], cwd=board.path("BBS"), env=board.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for chunk in iter(lambda: self.proc.stdout.read1(65536), b""):
            self.out += chunk

    def text(self):
        return self.out.decode("utf-8", "replace")

    def wait_for(self, text, timeout=60):
        deadline = time.time() + timeout
        while text not in self.text():
            if self.proc.poll() is not None or time.time() > deadline:
                raise AssertionError("%r not in the transcript:\n%s" % (text, self.text()[-3000:]))
            time.sleep(0.02)

    def finish(self, timeout=60):
        status = self.proc.wait(timeout=timeout)
        self.reader.join(timeout=10)
        self.proc.stdin.close()
        self.proc.stderr.close()
        return status


class StopBoardTest(BoardTest):
    """Two areas: C:\\FILES\\DONE, worked first, and C:\\FILES\\NEW, where the run is stopped."""

    def setUp(self):
        super().setUp()
        for tool in ("zip", "unzip", "arj"):
            if not shutil.which(tool):
                self.fail("archiver %s is not installed (scripts/install-deps.sh test)" % tool)
        b = self.board
        b.write("BBS/KESTAL.CTL", control_file())
        b.write("BBS/FLSEARCH.CTL", crlf("C:\\FILES\\DONE Done_First", "C:\\FILES\\NEW New_Files"))
        # A listing with a blank line to drop, so that the first area is rewritten.
        b.write(DONE + "/FILES.BBS", crlf("KEEP.TXT   Kept", "", "ALSO.TXT   Also"))
        b.write(DONE + "/KEEP.TXT", b"keep\r\n")
        b.write(DONE + "/ALSO.TXT", b"also\r\n")
        os.makedirs(b.path(AREA))
        make_archive(b.path(AREA), "FOO.ARJ", ["arj", "a", "-y"], MEMBERS)
        make_archive(b.path(AREA), "SLOW.SLO", ["arj", "a", "-y"], {"SLOW.TXT": b"slow\r\n"})
        b.write(AREA + "/NOTES.TXT", b"notes\r\n")
        b.write(AREA + "/FILES.BBS", LISTING)
        self.pid_file = b.path("ARCHIVER.PID")

    def conversion_table(self, slow_seconds):
        """The shipped table, and the type .SLO: an ARJ whose unpacking first
        waits, its shell's process id (its group's) written down."""
        table = open(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), "rb").read()
        slow = "\n.SLO\n<unused\n>echo $$ > %s; sleep %d; arj x -y %%\n---" % (self.pid_file, slow_seconds)
        self.board.write("BBS/KESTAL.CNV", table.replace(b"\n---", slow.encode(), 1))

    def area_files(self, relative):
        top = self.board.path(relative)
        return {name: self.board.read(relative + "/" + name) for name in sorted(os.listdir(top))}

    def assert_area_as_it_was(self, before):
        self.assertEqual(self.area_files(AREA), before)
        self.assertFalse(self.board.exists("BBS/KSTTMP"))

    def assert_stopped(self, transcript, line):
        run, summary, _ = split_closing(transcript.split("\n"))
        self.assertEqual(run[-2:], ["", line])
        self.assertEqual(summary[0], "  C:\\FILES\\DONE: 1 entry removed (1 blank, 0 repeated, 0 dead), listing rewritten")
        self.assertEqual(self.board.listing_lines(DONE + "/FILES.BBS"), ["KEEP.TXT   Kept", "ALSO.TXT   Also"])

    def assert_archiver_gone(self):
        """No process of the archiver's group is left running (one ended but not
        yet reaped by whoever adopted it does not count)."""
        with open(self.pid_file) as f:
            group = int(f.read())
        deadline = time.time() + 10
        while live_group_members(group):
            self.assertLess(time.time(), deadline, "archiver group %d still runs" % group)
            time.sleep(0.05)


def live_group_members(group):
    members = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            members.append(int(pid))
    return members


class StoppedBySignal(StopBoardTest):
    def test_during_a_question(self):
        self.board.write(AREA + "/FILES.BBS", LISTING + crlf("GONE.ZIP     Gone"))
        before = self.area_files(AREA)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                self.board.write(DONE + "/FILES.BBS", crlf("KEEP.TXT   Kept", "", "ALSO.TXT   Also"))
                run = PipedRun(self.board, "/L", "/N")
                run.wait_for("GONE.ZIP does not exist in C:\\FILES\\NEW")
                run.proc.send_signal(sig)
                status = run.finish()

                self.assertEqual(status, 128 + sig)
                name = "Ctrl-C (SIGINT)" if sig == signal.SIGINT else sig.name
                self.assert_stopped(run.text(), "Stopped by %s while checking C:\\FILES\\NEW; its listing is left as "
                                                "it was." % name)
                self.assertIn("Thank you for using Kestal 1.70", run.text())
                self.assert_area_as_it_was(before)

    def test_during_an_archiver(self):
        self.conversion_table(60)
        before = self.area_files(AREA)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                self.board.write(DONE + "/FILES.BBS", crlf("KEEP.TXT   Kept", "", "ALSO.TXT   Also"))
                run = PipedRun(self.board, "/L", "/N", "/C", "/A")
                run.wait_for("Command: echo $$")
                # FOO.ARJ has been converted by now; its ZIP waits for the write-back.
                self.assertTrue(self.board.exists(AREA + "/FOO.ZIP"))
                started = time.time()
                while not os.path.exists(self.pid_file):
                    self.assertLess(time.time() - started, 60)
                    time.sleep(0.02)
                run.proc.send_signal(sig)
                status = run.finish()

                self.assertEqual(status, 128 + sig)
                name = "Ctrl-C (SIGINT)" if sig == signal.SIGINT else sig.name
                self.assert_stopped(run.text(), "Stopped by %s while converting the archives of C:\\FILES\\NEW; its "
                                                "listing and archives are left as they were." % name)
                # The run did not go on with the next step after the archiver.
                self.assertNotIn("Command: zip", run.text().split("Command: echo $$")[1])
                self.assert_archiver_gone()
                self.assert_area_as_it_was(before)
                os.unlink(self.pid_file)


class StoppedAtTheTerminal(StopBoardTest):
    """In a terminal: Ctrl-C reaches the run, not the archiver, which the run ends
    itself; ESC typed while an archiver runs stops the run when it is back."""

    def run_and_type(self, key, slow_seconds):
        self.conversion_table(slow_seconds)
        before = self.area_files(AREA)
        term = Terminal(self.board, "/L", "/N", "/C", "/A")
        self.addCleanup(term.close)
        # The archiver has the terminal's normal screen while it runs.
        started = time.time()
        while not os.path.exists(self.pid_file):
            self.assertLess(time.time() - started, 60, term.raw[-400:])
            term._pump(0.05)
        term.send(key)
        status = term.wait_exit(timeout=60)
        self.assert_area_as_it_was(before)
        return term, status

    def test_ctrl_c_during_an_archiver(self):
        term, status = self.run_and_type("\x03", 60)
        self.assertEqual(status, 128 + signal.SIGINT)
        self.assertIn(b"Stopped by Ctrl-C (SIGINT) while converting the archives of C:\\FILES\\NEW", term.raw)
        self.assert_archiver_gone()

    def test_esc_during_an_archiver(self):
        term, status = self.run_and_type("\x1b", 2)
        self.assertEqual(status, 0)
        self.assertIn(b"Thank you for using Kestal 1.70", term.raw)
        self.assertNotIn(b"Stopped by", term.raw)
        self.assertEqual(self.board.listing_lines(DONE + "/FILES.BBS"), ["KEEP.TXT   Kept", "ALSO.TXT   Also"])


class StoppedDoor(StopBoardTest):
    def test_caller_gone_during_the_conversions(self):
        b = self.board
        self.conversion_table(2)
        board_with_door(b)
        before = self.area_files(AREA)
        door = Door(b, console=False)
        self.addCleanup(door.close)
        door.start("/N", "/C", "/A")
        door.wait_caller("Command: echo $$", timeout=60)
        door.hang_up()
        door.wait_exit(timeout=60)
        self.assert_area_as_it_was(before)
        self.assertEqual(b.listing_lines(DONE + "/FILES.BBS"), ["KEEP.TXT   Kept", "ALSO.TXT   Also"])

    def test_sigterm_in_a_door(self):
        b = self.board
        board_with_door(b)
        door = Door(b, console=False)
        self.addCleanup(door.close)
        door.start("/N")
        door.wait_caller("Press any key to continue")
        door.proc.send_signal(signal.SIGTERM)
        self.assertEqual(door.wait_exit(timeout=60), 128 + signal.SIGTERM)
        door.wait_caller("Returning to Test Board")
        self.assertIn(b"Stopped by SIGTERM before any area was checked.", door.stderr)
        self.assertEqual(self.area_files(AREA)["FILES.BBS"], LISTING)


if __name__ == "__main__":
    main()
