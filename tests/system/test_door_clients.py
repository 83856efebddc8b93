"""Door runs with real clients, connected as boards connect them: Debian's
telnet client on a socket that the board has negotiated and hands to the door
(telnet:N), and a stdio door that socat starts on a cooked pseudo-terminal for a
caller whose terminal program connects in raw mode."""

import os
import re
import select
import shutil
import socket
import subprocess
import sys
import time

import pexpect

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, Board, BoardTest, control_file, crlf, main  # noqa: E402
from door_harness import (  # noqa: E402
    DEAD_QUESTION, ESC, F10, F8, FAREWELL, MISSING_QUESTION, PRESS, RETURNING, board_with_door,
    door_control_file, log_before_summary, set_window_size, Side)


IAC, DO, WILL = 255, 253, 251
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31
# What a board says before it starts a door on the caller's socket.
BOARD_NEGOTIATION = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, TTYPE, IAC, DO, NAWS])


class ClientDoor:
    """kestal as a door for a caller whose end is read from `caller_fd` (a
    client's pseudo-terminal or socket) into a pyte screen; optionally a local
    console on a pseudo-terminal the test holds, read by a second pyte."""

    def __init__(self, caller_fd, proc, local=None, keep=()):
        self.caller = Side("caller", caller_fd)
        self.local = local
        self.proc = proc
        self.stderr = b""
        self._stderr_open = proc.stderr is not None
        self._keep = list(keep)

    def pump(self, timeout=0.05):
        sides = [s for s in (self.caller, self.local) if s is not None and not s.closed]
        fds = [s.fd for s in sides]
        if self._stderr_open:
            fds.append(self.proc.stderr.fileno())
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if self._stderr_open and fd == self.proc.stderr.fileno():
                self.stderr += data
                self._stderr_open = bool(data)
                continue
            side = self.caller if fd == self.caller.fd else self.local
            if data:
                side.feed(data)
            else:
                side.closed = True
        return bool(ready)

    def _describe(self):
        out = ["%s screen:\n%s\nraw tail: %r" % (s.name, s.text(), s.raw[-600:])
               for s in (self.caller, self.local) if s is not None]
        return "\n".join(out + ["stderr: %r" % self.stderr[-600:]])

    def wait_until(self, predicate, what, timeout=20):
        deadline = time.time() + timeout
        while not predicate():
            if time.time() > deadline:
                raise AssertionError("%s did not happen; %s" % (what, self._describe()))
            self.pump(0.05)
            if self.caller.closed and self.proc.poll() is not None and not predicate():
                while self.pump(0.05):
                    pass
                if predicate():
                    return
                raise AssertionError("program ended before %s; %s" % (what, self._describe()))

    def wait_for(self, side, text, timeout=20):
        self.wait_until(lambda: side.find(text) is not None, "%r on the %s screen" % (text, side.name), timeout)
        return side.find(text)

    def settle(self, seconds):
        """Reads whatever comes for `seconds`."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            self.pump(0.05)

    def send(self, data):
        os.write(self.caller.fd, data)

    def local_key(self, data):
        os.write(self.local.fd, data)

    def wait_exit(self, timeout=30):
        deadline = time.time() + timeout
        while self.proc.poll() is None:
            if time.time() > deadline:
                raise AssertionError("program did not end; " + self._describe())
            self.pump(0.05)
        self.settle(0.2)
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc.stderr is not None:
            self.proc.stderr.close()
        for item in self._keep:
            try:
                item.close() if hasattr(item, "close") else os.close(item)
            except OSError:
                pass


class ClientTest(BoardTest):
    def area(self, name, listing=None, files=()):
        os.makedirs(self.board.path(name), exist_ok=True)
        if listing is not None:
            self.board.write(name + "/FILES.BBS", crlf(*listing))
        for f in files:
            self.board.write(name + "/" + f, b"data")

    def local_console(self):
        """A pseudo-terminal for the local screen: (Side on its master, its name)."""
        master, slave = os.openpty()
        set_window_size(slave)
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)  # held, so that the master never reads EIO
        return Side("local", master), os.ttyname(slave)

    def telnet_door(self, *args, console=False, negotiate=True):
        """Debian's telnet client connects in a pseudo-terminal; the "board"
        accepts, negotiates as boards do (unless not `negotiate`: the client
        then stays in line mode) and, without waiting for the answers, hands
        the socket to kestal as telnet:N."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(30)
        port = listener.getsockname()[1]
        client = pexpect.spawn("telnet", ["127.0.0.1", str(port)], env=self.board.env(), dimensions=(25, 80))
        self.addCleanup(client.close, force=True)
        try:
            conn, _ = listener.accept()
        finally:
            listener.close()
        if negotiate:
            conn.sendall(BOARD_NEGOTIATION)
        env = self.board.env(KESTAL_COMM="telnet:%d" % conn.fileno())
        local = None
        if console:
            local, env["KESTAL_CONSOLE"] = self.local_console()
        proc = subprocess.Popen([KESTAL, "KESTAL.CTL", *args], cwd=self.board.path("BBS"), env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                pass_fds=[conn.fileno()])
        conn.close()  # the door holds the caller's line now
        os.set_blocking(proc.stderr.fileno(), False)
        door = ClientDoor(client.child_fd, proc, local)
        self.addCleanup(door.close)
        door.client = client
        return door

    def socat_door(self, *args, console=False):
        """A stdio door as boards start one: socat listens on a port and, for
        the caller that connects, runs kestal on a pseudo-terminal in cooked
        mode (its own session, the terminal its controlling one). The caller
        is a terminal program in raw mode: a plain socket."""
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        env = self.board.env()
        env.pop("KESTAL_COMM", None)
        local = None
        if console:
            local, env["KESTAL_CONSOLE"] = self.local_console()
        command = " ".join([KESTAL, "KESTAL.CTL", *args])
        proc = subprocess.Popen(
            [shutil.which("socat"), "-d", "-d", "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % port,
             "EXEC:%s,pty,setsid,ctty" % command],
            cwd=self.board.path("BBS"), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE)
        os.set_blocking(proc.stderr.fileno(), False)
        deadline = time.time() + 20
        while True:
            caller = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                caller.connect(("127.0.0.1", port))
                break
            except ConnectionRefusedError:
                caller.close()
                if time.time() > deadline or proc.poll() is not None:
                    raise AssertionError("socat does not listen: %r" % proc.stderr.read())
                time.sleep(0.05)
        door = ClientDoor(caller.fileno(), proc, local, keep=[caller])
        door.socket = caller
        # socat's log names the process it starts: the door.
        # Parent and child log separately, so the two lines may come in either order.
        door.wait_until(
            lambda: re.search(rb"execvp'ing", door.stderr) and re.search(rb"forked off child process \d+", door.stderr),
            "the door's start")
        door.pid = int(re.search(rb"forked off child process (\d+)", door.stderr).group(1))
        self.addCleanup(door.close)
        return door


class TelnetClient(ClientTest):
    def setUp(self):
        super().setUp()
        board_with_door(self.board)

    def test_negotiation_never_reaches_the_door_and_enter_is_one_key(self):
        self.area("A", ["GONE.ZIP     gone", "KEEP.ZIP     kept"], ["KEEP.ZIP", "NEW1.ZIP", "NEW2.ZIP"])
        # The area's description holds a 255, which telnet sends as IAC IAC.
        self.board.write("BBS/FLSEARCH.CTL", b"C:\\A Files_\xff_here\r\n")
        door = self.telnet_door()
        door.wait_for(door.caller, PRESS)
        # The client's answers to the board (DO ECHO, DO SGA, WILL TTYPE, WILL
        # NAWS and its window size) have arrived by now; none of them is a key.
        door.settle(1.0)
        self.assertIsNone(door.caller.find(DEAD_QUESTION), door.caller.text())
        door.send(b"x")
        door.wait_for(door.caller, DEAD_QUESTION)
        door.send(b"r")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW1.ZIP")
        self.assertIn(b"Description of File Area:  Files \xff here\r\n", door.caller.raw)
        # Enter goes out as CR NUL: the NUL must not reach the next question.
        door.send(b"first one\r")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW2.ZIP")
        door.send(b"second one\r")
        door.wait_for(door.caller, FAREWELL)
        door.settle(0.5)
        self.assertIsNone(door.caller.find(RETURNING))
        door.send(b"x")
        door.wait_for(door.caller, RETURNING)
        self.assertEqual(door.wait_exit(), 0)
        door.wait_for(door.caller, "Connection closed by foreign host.")
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"),
                         ["KEEP.ZIP     kept", "NEW1.ZIP     first one", "NEW2.ZIP     second one"])
        self.assertEqual(log_before_summary(door.stderr), b"")

    def test_a_board_that_did_not_negotiate_still_gets_single_keys(self):
        # The door's own offer of ECHO and SGA takes the client out of line
        # mode: a one-key answer goes out without Enter, and the client's echo
        # does not double what the door shows.
        self.area("A", ["GONE.ZIP     gone"], ["NEW1.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        door = self.telnet_door(negotiate=False)
        door.wait_for(door.caller, PRESS)
        door.send(b"x")
        door.wait_for(door.caller, DEAD_QUESTION)
        door.send(b"r")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW1.ZIP")
        door.send(b"typed once\r")
        door.wait_for(door.caller, FAREWELL)
        self.assertIn(b"typed once", door.caller.raw)
        self.assertNotIn(b"ttyy", door.caller.raw)
        door.send(b"x")
        door.wait_for(door.caller, RETURNING)
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["NEW1.ZIP     typed once"])

    def test_whole_run_with_the_sysop_chatting_in_and_back_to_the_board(self):
        # A missing listing created with one header line; an unlisted file there;
        # in the second area a dead entry and another unlisted file.
        self.board.write("BBS/KESTAL.CTL", door_control_file(header_lines=1))
        self.area("A", None, ["NEW1.ZIP"])
        self.area("B", ["Header", "GONE.ZIP     gone", "KEEP.ZIP     kept"], ["KEEP.ZIP", "NEW2.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_A", "C:\\B Area_B"))
        local_copy = self.copy_of_board()

        door = self.telnet_door(console=True)
        door.wait_for(door.caller, PRESS)
        door.wait_for(door.local, PRESS)
        door.send(b"x")
        door.wait_for(door.caller, MISSING_QUESTION)
        door.send(b"c")
        door.wait_for(door.caller, "Line # 1")
        door.send(b"My header\r")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW1.ZIP")
        door.send(b"first file\r")
        door.wait_for(door.caller, DEAD_QUESTION)
        door.send(b"r")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW2.ZIP")
        door.local_key(F10)
        door.wait_for(door.caller, "Hi John, this is Sam")
        door.wait_for(door.local, "Hi John, this is Sam")
        door.local_key(b"Hello there")
        door.wait_for(door.caller, "Hello there")
        door.send(b"Hi sysop")
        door.wait_for(door.local, "Hi sysop")
        door.send(ESC)
        door.wait_for(door.caller, "* Chat mode ended. *")
        door.send(b"second file\r")
        door.wait_for(door.caller, FAREWELL)
        door.local_key(F8)
        door.wait_for(door.caller, RETURNING)
        self.assertEqual(door.wait_exit(), 0)

        out, status, err = local_copy.run_piped("/L", keys=b"cMy header\rfirst file\rrsecond file\r")
        self.assertEqual(status, 0, out + err)
        for listing in ("A/FILES.BBS", "B/FILES.BBS"):
            self.assertEqual(self.board.read(listing), local_copy.read(listing), listing)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"), ["My header", "NEW1.ZIP     first file"])
        self.assertEqual(self.board.listing_lines("B/FILES.BBS"),
                         ["Header", "KEEP.ZIP     kept", "NEW2.ZIP     second file"])

    def copy_of_board(self):
        """A second board with the same areas, for a local run with the same answers."""
        copy = Board()
        self.addCleanup(copy.cleanup)
        shutil.rmtree(copy.root)
        shutil.copytree(self.board.root, copy.root, symlinks=True)
        copy.write("BBS/KESTAL.CTL", control_file(header_lines=1))
        return copy


class CallerLineIsStandardError(ClientTest):
    """A board that starts the door on the caller's socket as its standard
    input, output and error (as inetd does) and names it by number: nothing
    meant for the board's log reaches the caller, however the line is named."""

    ROWS = [
        ("telnet setting", {"KESTAL_COMM": "telnet:0"}, []),
        ("fd setting", {"KESTAL_COMM": "fd:0"}, []),
        ("DOOR32.SYS", {}, ["--dropfile", "DOOR32.SYS"]),
    ]

    def setUp(self):
        super().setUp()
        board_with_door(self.board)

    def test_the_run_summary_stays_off_the_callers_line(self):
        self.area("A", ["KEEP.ZIP     kept"], ["KEEP.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        self.board.write("BBS/DOOR32.SYS", crlf("2", "0", "38400", "Board", "1", "Ines Inet", "ii",
                                                "10", "60", "1", "1"))
        for label, settings, args in self.ROWS:
            with self.subTest(label):
                caller, line = socket.socketpair()
                proc = subprocess.Popen([KESTAL, *args, "KESTAL.CTL"], cwd=self.board.path("BBS"),
                                        env=self.board.env(**settings),
                                        stdin=line, stdout=line, stderr=line)
                line.close()
                door = ClientDoor(caller.fileno(), proc, keep=[caller])
                try:
                    door.wait_for(door.caller, PRESS)
                    door.send(b"x")
                    door.wait_for(door.caller, FAREWELL)
                    door.send(b"x")
                    door.wait_for(door.caller, RETURNING)
                    self.assertEqual(door.wait_exit(), 0)
                    self.assertNotIn(b"Total:", door.caller.raw)
                    self.assertNotIn(b"C:\\A:", door.caller.raw)
                finally:
                    door.close()


class StdioDoorUnderSocat(ClientTest):
    def setUp(self):
        super().setUp()
        board_with_door(self.board)

    def test_cooked_terminal_is_raw_for_the_caller(self):
        self.area("A", ["GONE.ZIP     gone", "KEEP.ZIP     kept"], ["KEEP.ZIP", "NEW1.ZIP", "NEW2.ZIP"])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        door = self.socat_door()
        door.wait_for(door.caller, PRESS)
        door.send(b"x")
        door.wait_for(door.caller, DEAD_QUESTION)
        # Ctrl-C and Ctrl-S are keys here (any other key: the help, on the
        # local screen), not an interrupt or a stop of the terminal's output.
        door.send(b"\x03\x13")
        door.settle(0.5)
        self.assertIsNone(door.proc.poll())
        door.send(b"r")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW1.ZIP")
        # A terminal program that sends CR LF for Enter: one Enter.
        door.send(b"first one\r\n")
        door.wait_for(door.caller, "File name not in FILES.BBS:  NEW2.ZIP")
        door.send(b"second one\r")
        door.wait_for(door.caller, FAREWELL)
        door.send(b"x")
        door.wait_for(door.caller, RETURNING)
        door.wait_until(lambda: door.caller.closed, "the end of the connection")
        # Only the door's own echo, and line ends as the door sent them.
        self.assertIn(b"first one", door.caller.raw)
        self.assertNotIn(b"ff", door.caller.raw)
        self.assertNotIn(b"\r\r\n", door.caller.raw)
        self.assertEqual(self.board.listing_lines("A/FILES.BBS"),
                         ["KEEP.ZIP     kept", "NEW1.ZIP     first one", "NEW2.ZIP     second one"])

    def test_caller_hanging_up_ends_the_door_and_leaves_the_listing(self):
        self.area("A", ["GONE.ZIP     gone"], [])
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\A Area_one"))
        before = self.board.read("A/FILES.BBS")
        door = self.socat_door()
        door.wait_for(door.caller, PRESS)
        door.send(b"x")
        door.wait_for(door.caller, DEAD_QUESTION)
        door.socket.close()
        door.caller.closed = True
        # socat ends the door when its caller has gone.
        door.wait_exit()
        deadline = time.time() + 10
        while os.path.exists("/proc/%d" % door.pid):
            self.assertLess(time.time(), deadline, "the door outlives its caller")
            time.sleep(0.05)
        self.assertEqual(self.board.read("A/FILES.BBS"), before)


if __name__ == "__main__":
    main()
