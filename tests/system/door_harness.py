"""Helpers for end-to-end tests of door runs: a board with its drop file, the
real binary started as a board starts a door, the harness playing the caller
(its terminal read by pyte) and the sysop at the local console (a pseudo-terminal
the test holds, named by KESTAL_CONSOLE, read by a second pyte).

    door = Door(board, transport="fd")          # or stdio, serial, tcp, telnet
    door.start("/A")                            # arguments after the control file
    door.caller.wait_for("Press any key")
    door.local.wait_for("Kestal Version 1.70")
    door.send(b"x")                             # the caller types
    door.local_key(F8)                          # the sysop presses F8
    status = door.wait_exit()

Each side's raw bytes stay available (`door.caller.raw`) for tests of what
was sent, colour sequences included."""

import datetime
import errno
import fcntl
import glob
import os
import select
import socket
import struct
import subprocess
import tempfile
import termios
import time
import tty

import pyte

from kestal_harness import KESTAL, crlf

# The sysop's keys as an xterm sends them.
F5 = b"\x1b[15~"
F8 = b"\x1b[19~"
F9 = b"\x1b[20~"
F10 = b"\x1b[21~"
ALT_F1 = b"\x1b[1;3P"
ESC = b"\x1b"



def find_faketime_library():
    """libfaketime's preload library where this machine keeps it: as its package
    lists it, else in a library directory of any architecture; "" when there is none."""
    try:
        listed = subprocess.run(["dpkg", "-L", "libfaketime"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True).stdout.split()
    except OSError:
        listed = []
    candidates = [path for path in listed if path.endswith("/libfaketime.so.1")]
    candidates += sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    candidates += ["/usr/lib/faketime/libfaketime.so.1", "/usr/local/lib/faketime/libfaketime.so.1"]
    return next((path for path in candidates if os.path.exists(path)), "")


FAKETIME_LIB = find_faketime_library()

# The door's own texts that the tests wait for.
PRESS = "Press any key to continue"
FAREWELL = "Thank you for using Kestal 1.70"
DEAD_QUESTION = "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]"
MISSING_QUESTION = "C to create, A to abort, Q to quit [C/a/q]"
OFFER_QUESTION = "X to skip, D to delete file, Q to quit [X/d/q]"
RETURNING = "Returning to Test Board ....."
CARRIER_LOST = "Carrier lost -- Returning to the BBS."
# The key legend of status row 25, as a row read back shows it (trailing blank dropped).
STATUS_KEYS = "  [F5=Dos Shell] [F8=BBS] [F9=Screen] [F10=Chat] [ESC=End Chat]"

ANSI_CLEAR = b"\x1b[2J"


def drop_file(com_port="COM1", baud="2400 BAUD,N,8,1", first="JOHN", last="DOE", graphics="1",
              minutes="60", sysop="SAM", board_name="THE BOARD", city="ANYTOWN, XX"):
    """DORINFO1.DEF as a board writes it."""
    return crlf(board_name, sysop, "SYSOP", com_port, baud, "0", first, last, city, graphics, "10", minutes)


def door_control_file(board_dir="C:\\BBS", board_name="Test Board", header_lines=0):
    return crlf(board_dir, board_name, "unused", "0", str(header_lines), "7,0,0", "0,7,0", "---")


def set_window_size(fd, rows=25, cols=80):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


class MovedClock:
    """A door's clock that the test moves: it starts at `start` ("YYYY-MM-DD
    hh:mm:ss") when the program starts and runs at the normal rate, and
    move_to(seconds) sets it to that many seconds after the start at once, from
    where it runs on at `rate` times the normal rate (the program's own pauses
    shortened alike). libfaketime reads it from a file at every look
    (FAKETIME_TIMESTAMP_FILE), so a test can put the door at any moment without
    waiting for it."""

    def __init__(self, start):
        self.start = datetime.datetime.strptime(start, "%Y-%m-%d %H:%M:%S")
        fd, self.path = tempfile.mkstemp(prefix="kestal-clock-")
        os.close(fd)
        self.move_to(0)

    def move_to(self, seconds, rate=1):
        when = self.start + datetime.timedelta(seconds=seconds)
        # A whole file at every moment: the program may read it at any time.
        with open(self.path + ".new", "w") as f:
            f.write(when.strftime("@%Y-%m-%d %H:%M:%S") + (" x%d" % rate if rate != 1 else "") + "\n")
        os.replace(self.path + ".new", self.path)

    def cleanup(self):
        for path in (self.path, self.path + ".new"):
            if os.path.exists(path):
                os.unlink(path)


class Side:
    """One screen the harness reads: the caller's terminal or the local console."""

    def __init__(self, name, fd, rows=25, cols=80):
        self.name = name
        self.fd = fd
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = b""
        self.closed = False

    def feed(self, data):
        self.raw += data
        self.stream.feed(data)

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def row(self, number):
        """Row `number` (from 1), trailing blanks dropped."""
        return self.rows()[number - 1]

    def text(self):
        return "\n".join(self.rows())

    def find(self, text):
        for r, line in enumerate(self.screen.display):
            c = line.find(text)
            if c >= 0:
                return r + 1, c + 1
        return None


class Door:
    """kestal run as a door for one caller, on one of the link forms:

    fd      a socket pair, the program's end inherited as descriptor N (fd:N)
    telnet  the same, spoken as telnet (telnet:N)
    stdio   standard input and output a pseudo-terminal (cooked, as boards
            hand one over), the harness on its master side
    pipes   standard input and output plain pipes (stdio, as ssh -T gives)
    serial  a pseudo-terminal named as the serial device (serial:/dev/pts/N)
    tcp     the program connects to a port the harness listens on
    """

    def __init__(self, board, transport="fd", console=True, env=None, cwd=None, faketime=None, clock=None,
                 stderr_to_caller=False, console_pane=False, send_buffer=None):
        """`faketime`: the program's clock under libfaketime, set as its FAKETIME
        says (a start and a rate); `clock`: a MovedClock the test moves instead."""
        self.board = board
        self.transport = transport
        self.want_console = console
        self.extra_env = env or {}
        self.cwd = cwd or board.path("BBS")
        self.faketime = faketime
        self.clock = clock
        self.stderr_to_caller = stderr_to_caller
        # The local console is the controlling terminal of a session of its
        # own, as the terminal pane that the sysop watches the door in is.
        self.console_pane = console_pane
        self.pane = None
        # fd and telnet: the room for the program's output on its end of the
        # socket pair, when it should fill soon (a caller who stops reading).
        self.send_buffer = send_buffer
        self.proc = None
        self.caller = None
        self.local = None
        self.stdout = b""
        self.stderr = b""
        self._keep = []
        self._pipes = {}
        self._caller_in = None  # where the caller's keys are written, when not caller.fd

    # -- start and end -------------------------------------------------------

    def environment(self):
        env = self.board.env()
        env.update(self.extra_env)
        if self.faketime or self.clock:
            if not FAKETIME_LIB:
                raise AssertionError("libfaketime is not installed (scripts/install-deps.sh test)")
            env["LD_PRELOAD"] = FAKETIME_LIB
            if self.clock:
                env["FAKETIME_TIMESTAMP_FILE"] = self.clock.path
            else:
                env["FAKETIME"] = self.faketime
            env["FAKETIME_NO_CACHE"] = "1"
            env.setdefault("ASAN_OPTIONS", "")
            if "verify_asan_link_order" not in env["ASAN_OPTIONS"]:
                env["ASAN_OPTIONS"] += ":verify_asan_link_order=0"
        return env

    def start(self, *args, control="KESTAL.CTL"):
        env = self.environment()
        pass_fds = []
        stdin = subprocess.DEVNULL
        stdout = subprocess.PIPE
        stderr = subprocess.PIPE

        if self.want_console:
            master, slave = os.openpty()
            set_window_size(slave)
            self._keep.append(slave)  # held open, so that the master never reads EIO
            env["KESTAL_CONSOLE"] = os.ttyname(slave)
            self.local = Side("local", master)
            if self.console_pane:
                self.pane = subprocess.Popen(
                    ["sleep", "600"], stdin=slave, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

        listener = None
        if self.transport in ("fd", "telnet"):
            ours, theirs = socket.socketpair()
            if self.send_buffer:
                theirs.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, self.send_buffer)
            self._keep.append(ours)
            pass_fds.append(theirs.fileno())
            env["KESTAL_COMM"] = "%s:%d" % (self.transport, theirs.fileno())
            self.caller = Side("caller", ours.fileno())
            self._theirs = theirs
        elif self.transport == "stdio":
            master, slave = os.openpty()
            set_window_size(slave)
            stdin = slave
            stdout = slave
            env["KESTAL_COMM"] = "stdio"
            self.caller = Side("caller", master)
            self._stdio_slave = slave
        elif self.transport == "pipes":
            stdin, to_door = os.pipe()
            self._caller_in = to_door
            from_door, stdout = os.pipe()
            env["KESTAL_COMM"] = "stdio"
            self.caller = Side("caller", from_door)
            self._pipe_ends = (stdin, stdout)
        elif self.transport == "serial":
            master, slave = os.openpty()
            tty.setraw(slave)
            env["KESTAL_COMM"] = "serial:" + os.ttyname(slave)
            self.caller = Side("caller", master)
            self._serial_slave = slave
        elif self.transport == "tcp":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            env["KESTAL_COMM"] = "tcp:127.0.0.1:%d" % listener.getsockname()[1]
        else:
            raise ValueError(self.transport)
        if self.stderr_to_caller:
            stderr = stdout if self.transport == "stdio" else subprocess.PIPE
        env.update(self.extra_env)

        self.proc = subprocess.Popen([KESTAL, control, *args], stdin=stdin, stdout=stdout, stderr=stderr,
                                     cwd=self.cwd, env=env, pass_fds=pass_fds)
        if self.transport in ("fd", "telnet"):
            self._theirs.close()
        elif self.transport == "stdio":
            os.close(self._stdio_slave)
        elif self.transport == "pipes":
            for end in self._pipe_ends:
                os.close(end)
            self._keep.append(self._caller_in)
        elif self.transport == "serial":
            # The program opens the device itself; the harness keeps its own end
            # of the pair only until then, so that a hang-up can close it.
            self._keep.append(self._serial_slave)
        elif self.transport == "tcp":
            listener.settimeout(30)
            try:
                conn, _ = listener.accept()
            finally:
                listener.close()
            self._keep.append(conn)
            self.caller = Side("caller", conn.fileno())
        for name in ("stdout", "stderr"):
            stream = getattr(self.proc, name)
            if stream is not None:
                os.set_blocking(stream.fileno(), False)
                self._pipes[stream.fileno()] = name
        return self

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.pane and self.pane.poll() is None:
            self.pane.kill()
            self.pane.wait()
        if self.proc:
            for stream in (self.proc.stdout, self.proc.stderr):
                if stream is not None:
                    stream.close()
        for item in self._keep:
            try:
                item.close() if hasattr(item, "close") else os.close(item)
            except OSError:
                pass
        self._keep = []
        for side in (self.caller, self.local):
            if side is not None and not side.closed and not isinstance(side.fd, socket.socket):
                if self.transport in ("stdio", "serial", "pipes") or side is self.local:
                    try:
                        os.close(side.fd)
                    except OSError:
                        pass
                side.closed = True

    # -- reading -------------------------------------------------------------

    def pump(self, timeout=0.05):
        """Reads what is there on either side (waiting up to `timeout`); False
        when nothing came."""
        fds = [s.fd for s in (self.caller, self.local) if s is not None and not s.closed]
        fds += list(self._pipes)
        if not fds:
            time.sleep(timeout)
            return False
        ready, _, _ = select.select(fds, [], [], timeout)
        got = False
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except BlockingIOError:
                continue
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            if fd in self._pipes:
                if not data:
                    del self._pipes[fd]
                    continue
                name = self._pipes[fd]
                setattr(self, name, getattr(self, name) + data)
                got = True
                continue
            side = self.caller if self.caller is not None and fd == self.caller.fd else self.local
            if not data:
                side.closed = True
                continue
            side.feed(data)
            got = True
        return got

    def read_for(self, seconds):
        """Reads what either side receives for `seconds`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump(0.05)

    def _describe(self):
        out = []
        for side in (self.caller, self.local):
            if side is not None:
                out.append("%s screen:\n%s\nraw tail: %r" % (side.name, side.text(), side.raw[-600:]))
        out.append("stderr: %r" % self.stderr[-600:])
        return "\n".join(out)

    def wait_until(self, predicate, what, timeout=20):
        deadline = time.time() + timeout
        while True:
            if predicate():
                return
            if time.time() > deadline:
                raise AssertionError("%s did not happen; %s" % (what, self._describe()))
            if not self.pump(0.05) and self.proc.poll() is not None:
                # The program has ended: read what is left, then one last look.
                while self.pump(0.05):
                    pass
                if predicate():
                    return
                raise AssertionError("program ended before %s; %s" % (what, self._describe()))

    def wait_for(self, side, text, timeout=20):
        """Waits until `text` shows on `side`'s screen; returns (row, col), 1-based."""
        found = []
        self.wait_until(lambda: found.append(side.find(text)) or found[-1] is not None,
                        "%r on the %s screen" % (text, side.name), timeout)
        return found[-1]

    def wait_caller(self, text, timeout=20):
        return self.wait_for(self.caller, text, timeout)

    def wait_local(self, text, timeout=20):
        return self.wait_for(self.local, text, timeout)

    def wait_raw(self, side, data, timeout=20):
        """Waits until `data` has been received on `side` (bytes as sent)."""
        self.wait_until(lambda: data in side.raw, "%r received on the %s side" % (data, side.name), timeout)

    def wait_exit(self, timeout=30):
        deadline = time.time() + timeout
        while self.proc.poll() is None:
            if time.time() > deadline:
                raise AssertionError("program did not end; " + self._describe())
            self.pump(0.05)
        while self.pump(0.05):
            pass
        return self.proc.returncode

    # -- writing -------------------------------------------------------------

    def send(self, data):
        """The caller types `data`."""
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self._caller_in if self._caller_in is not None else self.caller.fd, data)

    def local_key(self, data):
        """The sysop types `data` at the local console."""
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.local.fd, data)

    def stop_reading(self):
        """The caller stays connected but takes nothing more of what the door sends."""
        self.caller.closed = True

    def hang_up(self):
        """The caller goes: the caller's end of the link is closed."""
        for item in list(self._keep):
            if (hasattr(item, "fileno") and item.fileno() == self.caller.fd):
                item.close()
                self._keep.remove(item)
        if self.transport == "serial":
            self._keep.remove(self._serial_slave)
            os.close(self._serial_slave)
        if self.transport in ("stdio", "serial"):
            os.close(self.caller.fd)
        self.caller.closed = True


def log_before_summary(stderr):
    """What a door logged on standard error before the run summary, which a
    door whose local screen no terminal shows writes there at its end."""
    return stderr.split(b"Run summary:\n", 1)[0]


def board_with_door(board, com_port="COM1", graphics="1", minutes="60", **drop):
    """Writes the door's control file and drop file into C:\\BBS."""
    board.write("BBS/KESTAL.CTL", door_control_file())
    board.write("BBS/DORINFO1.DEF", drop_file(com_port=com_port, graphics=graphics, minutes=minutes, **drop))
