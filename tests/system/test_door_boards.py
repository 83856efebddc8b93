"""The door as today's boards start it, with no wrapper: the drop file named on
the command line (--dropfile) in the caller's node directory, of any of the
three kinds. A board that hands the caller's telnet socket over in DOOR32.SYS
(a launcher that does what such a board does, with Debian's telnet client as
the caller), one that writes DOOR.SYS for a local log-on or for a stdio door
(socat starts it on a pseudo-terminal), one that writes a node's DORINFOn.DEF,
and two callers on two nodes working on one area at once."""

import os
import shutil
import subprocess
import sys
import time

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, Board, Terminal, crlf, main  # noqa: E402
from door_harness import (  # noqa: E402
    DEAD_QUESTION, F8, FAREWELL, OFFER_QUESTION, PRESS, RETURNING, Door, door_control_file, drop_file)
from test_door_clients import ClientDoor, ClientTest  # noqa: E402

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "board_launcher.py")
WAIT_LINE = "Another run of Kestal is working on C:\\A - waiting for it..."


def door_sys(port="COM1:", speed="38400", node="1", name="JANE CALLER", minutes="60", graphics="GR"):
    """DOOR.SYS as a board writes it: 31 lines, those Kestal reads set."""
    lines = ["Y"] * 31
    lines[0], lines[1], lines[3], lines[9] = port, speed, node, name
    lines[10], lines[14], lines[18], lines[19] = "SPRINGFIELD, IL", "30", minutes, graphics
    return crlf(*lines)


class BoardsTest(ClientTest):
    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", door_control_file())

    def copy_with_same_areas(self):
        copy = Board()
        self.addCleanup(copy.cleanup)
        shutil.rmtree(copy.root)
        shutil.copytree(self.board.root, copy.root, symlinks=True)
        return copy

    def door(self, *args, **kw):
        door = Door(self.board, **kw)
        self.addCleanup(door.close)
        return door.start(*args)


class Door32SysFromALauncher(BoardsTest):
    def launch(self, *door_args):
        """The launcher listens, Debian's telnet connects to it, and the door
        takes over the accepted socket from the DOOR32.SYS written for it."""
        node = self.board.path("NODE1")
        os.makedirs(node)
        port_file = self.board.path("launcher.port")
        env = self.board.env()  # no KESTAL_COMM
        proc = subprocess.Popen([sys.executable, LAUNCHER, node, port_file, KESTAL, *door_args],
                                cwd=self.board.path("BBS"), env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 20
        while not os.path.exists(port_file):
            self.assertLess(time.time(), deadline, "the launcher does not listen")
            if proc.poll() is not None:
                self.fail("the launcher ended: %r" % proc.stderr.read())
            time.sleep(0.05)
        with open(port_file) as f:
            port = f.read()
        client = pexpect.spawn("telnet", ["127.0.0.1", port], env=env, dimensions=(25, 80))
        self.addCleanup(client.close, force=True)
        os.set_blocking(proc.stderr.fileno(), False)
        door = ClientDoor(client.child_fd, proc)
        self.addCleanup(door.close)
        return door

    def test_a_whole_check_for_a_telnet_caller_as_a_local_run_does_it(self):
        self.area("A", ["GONE.ZIP     gone", "KEEP.ZIP     kept"], ["KEEP.ZIP", "NEW.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        local_copy = self.copy_with_same_areas()

        door = self.launch("KESTAL.CTL")
        door.wait_for(door.caller, PRESS)
        door.send(b"x")
        door.wait_for(door.caller, DEAD_QUESTION)
        self.assertEqual(door.caller.row(1), "GONE.ZIP does not exit in C:\\A")
        door.send(b"r")
        door.wait_for(door.caller, OFFER_QUESTION)
        door.send(b"Brand new\r")
        door.wait_for(door.caller, FAREWELL)
        door.send(b"x")
        door.wait_for(door.caller, RETURNING)
        self.assertEqual(door.wait_exit(), 0)
        door.wait_for(door.caller, "Connection closed by foreign host.")
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["KEEP.ZIP     kept", "NEW.ZIP      Brand new"])
        # The run summary in the board's log: the door found its caller's line
        # in the drop file alone.
        self.assertIn(b"C:\\A: 1 entry removed", door.stderr)

        out, status, err = local_copy.run_piped("/L", keys=b"r\nBrand new\n")
        self.assertEqual(status, 0, out + err)
        self.assertEqual(self.board.read("A/FILES.BBS"), local_copy.read("A/FILES.BBS"))


class Door32SysSerial(BoardsTest):
    def test_a_serial_line_the_board_left_open(self):
        # Comm type 1: the caller's line is a terminal device the board has
        # opened (here a pseudo-terminal; its carrier is the other side).
        self.area("A", [], ["NEW.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.board.write("NODE1/DOOR32.SYS", crlf("1", str(slave), "19200", "Board", "1", "Sam Serial", "ss",
                                                  "10", "60", "0", "1"))
        proc = subprocess.Popen([KESTAL, "--dropfile", self.board.path("NODE1/DOOR32.SYS"), "KESTAL.CTL"],
                                cwd=self.board.path("BBS"), env=self.board.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, pass_fds=[slave])
        os.close(slave)
        os.set_blocking(proc.stderr.fileno(), False)
        door = ClientDoor(master, proc)
        self.addCleanup(door.close)
        door.wait_for(door.caller, PRESS)
        door.send(b"x")
        door.wait_for(door.caller, OFFER_QUESTION)
        self.assertNotIn(b"\x1b[", door.caller.raw)  # emulation 0: a plain caller
        door.send(b"Over the wire\r")
        door.wait_for(door.caller, FAREWELL)
        door.send(b"x")
        door.wait_for(door.caller, RETURNING)
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      Over the wire"])


class DoorSys(BoardsTest):
    def setUp(self):
        super().setUp()
        self.area("A", ["GONE.ZIP     gone"], ["NEW.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))

    def test_local_log_on_runs_on_the_terminal_it_was_started_from(self):
        self.board.write("NODE2/DOOR.SYS", door_sys(port="COM0:", speed="0", node="2"))
        term = Terminal(self.board, "--dropfile", self.board.path("NODE2/DOOR.SYS"), "KESTAL.CTL")
        self.addCleanup(term.close)
        term.wait_for(PRESS)
        term.wait_for(" Time left: 60")
        status = term.rows()[23]
        self.assertTrue(status.startswith(" Jane Caller"), status)
        self.assertEqual(status[28:79].rstrip(), "   Porchwick   Node 2" + " " * 20 + "     Local")
        term.send("x")
        term.wait_for(DEAD_QUESTION)
        term.send("r")
        term.wait_for(OFFER_QUESTION)
        term.send("Typed locally\r")
        term.wait_for(FAREWELL)
        term.send(F8)
        self.assertEqual(term.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      Typed locally"])

    def test_stdio_door_started_by_socat_on_a_pseudo_terminal(self):
        self.board.write("NODE1/door.sys", door_sys(node="1", graphics="NG"))
        door = self.socat_door("--dropfile", self.board.path("NODE1/door.sys"), console=True)
        door.wait_for(door.caller, PRESS)
        door.wait_for(door.local, "Node 1")
        self.assertTrue(door.local.row(24).startswith(" Jane Caller"), door.local.row(24))
        self.assertNotIn(b"\x1b[", door.caller.raw)  # NG: a plain caller
        door.send(b"x")
        door.wait_for(door.caller, DEAD_QUESTION)
        door.send(b"k")
        door.wait_for(door.caller, OFFER_QUESTION)
        door.send(b"From a stdio door\r")
        door.wait_for(door.caller, FAREWELL)
        door.send(b"x")
        door.wait_for(door.caller, RETURNING)
        door.wait_until(lambda: door.caller.closed, "the end of the connection")
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"),
                         ["GONE.ZIP     gone", "NEW.ZIP      From a stdio door"])


class NodeDorinfo(BoardsTest):
    def test_dorinfo3_named_on_the_command_line(self):
        self.area("A", [], ["NEW.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        # A node's drop file, named in another case than the file has; the
        # board directory holds none.
        self.board.write("NODE3/DORINFO3.DEF", drop_file(first="NODE", last="THREE"))
        door = self.door("--dropfile", self.board.path("NODE3/dorinfo3.def"))
        door.wait_caller(PRESS)
        door.wait_local("Node 3")
        self.assertEqual(door.local.row(24)[:49], " Node Three" + " " * 17 + "   Porchwick   Node 3")
        door.send("x")
        door.wait_caller(OFFER_QUESTION)
        door.send("On node three\r")
        door.wait_caller(FAREWELL)
        door.send("x")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW.ZIP      On node three"])


class TwoNodes(BoardsTest):
    def test_two_callers_on_two_nodes_share_one_area(self):
        self.area("A", ["GONE.ZIP     gone", "KEEP.ZIP     kept"], ["KEEP.ZIP", "ONE.ZIP", "TWO.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        self.board.write("NODE1/DOOR.SYS", door_sys(node="1", name="FIRST CALLER"))
        self.board.write("NODE2/DORINFO2.DEF", drop_file(first="SECOND", last="CALLER"))

        first = self.door("--dropfile", self.board.path("NODE1/DOOR.SYS"))
        first.wait_caller(PRESS)
        first.send("x")
        first.wait_caller(DEAD_QUESTION)  # the first caller holds the area

        second = self.door("--dropfile", self.board.path("NODE2/DORINFO2.DEF"))
        second.wait_caller(PRESS)
        second.wait_local("Node 2")
        second.send("x")
        second.wait_caller(WAIT_LINE)

        first.send("r")
        first.wait_caller("File name not in FILES.BBS:  ONE.ZIP")
        first.send("From node one\r")
        first.wait_caller("File name not in FILES.BBS:  TWO.ZIP")
        first.send("x\r")
        first.wait_caller(FAREWELL)
        first.send("x")
        self.assertEqual(first.wait_exit(), 0)

        # The second caller's run has the area now, as the first left it.
        second.wait_caller("File name not in FILES.BBS:  TWO.ZIP")
        self.assertIsNone(second.caller.find(DEAD_QUESTION))
        second.send("From node two\r")
        second.wait_caller(FAREWELL)
        second.send("x")
        self.assertEqual(second.wait_exit(), 0)

        self.assertEqual(self.board.listing_lines("A/FILES.BBS"),
                         ["KEEP.ZIP     kept", "ONE.ZIP      From node one", "TWO.ZIP      From node two"])
        # Each local screen was its own node's.
        self.assertIn(b"Node 1", first.local.raw)
        self.assertNotIn(b"Node 2", first.local.raw)
        self.assertIn(b"Second Caller", second.local.raw)
        self.assertIsNone(first.caller.find(WAIT_LINE))
        # Nothing of either run is left behind in the area.
        self.assertEqual(sorted(os.listdir(self.board.path("A"))),
                         ["FILES.BAK", "FILES.BBS", "KEEP.ZIP", "ONE.ZIP", "TWO.ZIP"])


if __name__ == "__main__":
    main()
