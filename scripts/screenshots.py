#!/usr/bin/env python3
"""Draws the README's pictures from real runs of Kestal.

Each picture is a run of the program on a scratch copy of the example board,
in an 80x25 pseudo-terminal read by a terminal emulator (pyte); when the run
stands at the question the picture shows, the emulator's screen is written
out as SVG in the PC's sixteen colours. The board, the terminal size, the
answers typed and (under libfaketime) the clock are fixed, so the same
program draws the same bytes.

    scripts/screenshots.py --kestal build/kestal --out docs

`make screenshots` runs this; the system test test_screenshots draws them
again into a scratch directory and compares.
"""

import argparse
import os
import select
import shutil
import sys
import tempfile
import time
from xml.sax.saxutils import escape

import pexpect
import pyte

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROWS, COLS = 25, 80
CELL_W, CELL_H, FONT_SIZE = 10, 20, 16
# The clock of the door runs: the caller's time left then reads the same
# in every run.
FAKE_START = "2026-01-05 12:00:05"

# The PC text palette; ANSI names as pyte reports them, bright forms for bold.
NORMAL = {
    "black": "#000000", "blue": "#0000aa", "green": "#00aa00", "cyan": "#00aaaa",
    "red": "#aa0000", "magenta": "#aa00aa", "brown": "#aa5500", "white": "#aaaaaa",
}
BRIGHT = {
    "black": "#555555", "blue": "#5555ff", "green": "#55ff55", "cyan": "#55ffff",
    "red": "#ff5555", "magenta": "#ff55ff", "brown": "#ffff55", "white": "#ffffff",
}

DROP_FILE = [
    "THE RUSTY ANCHOR BBS", "JON", "DOE", "COM1", "38400 BAUD,N,8,1", "0",
    "MARY", "READER", "PORTLAND, OR", "1", "30", "60",
]


def colour(name, bright, default):
    if name == "default":
        name = default
    if name in NORMAL:
        return (BRIGHT if bright else NORMAL)[name]
    return "#" + name.lower()  # 256-colour and direct colour arrive as hex


def cell_colours(char):
    fg = colour(char.fg, char.bold, "white")
    bg = colour(char.bg, False, "black")
    return (bg, fg) if char.reverse else (fg, bg)


def screen_text(screen):
    return [line.rstrip() for line in screen.display]


def render_svg(screen, title):
    """The emulator's screen as an SVG picture: one rectangle per run of a
    background colour, one text element per run of a foreground colour, each
    stretched to its cells so that no font can shift the columns."""
    width, height = COLS * CELL_W, ROWS * CELL_H
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (width, height, width, height),
        "<title>%s</title>" % escape(title),
        "<desc>\n%s\n</desc>" % escape("\n".join(screen_text(screen)).rstrip("\n")),
        '<rect width="%d" height="%d" fill="#000000"/>' % (width, height),
    ]
    runs = []
    for y in range(ROWS):
        row = screen.buffer[y]
        cells = [cell_colours(row[x]) for x in range(COLS)]
        x = 0
        while x < COLS:
            bg = cells[x][1]
            end = x
            while end < COLS and cells[end][1] == bg:
                end += 1
            if bg != "#000000":
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (x * CELL_W, y * CELL_H, (end - x) * CELL_W, CELL_H, bg))
            x = end
        x = 0
        while x < COLS:
            fg = cells[x][0]
            end = x
            while end < COLS and cells[end][0] == fg:
                end += 1
            text = "".join(row[i].data or " " for i in range(x, end))
            if text.strip():
                runs.append((y, x, end, fg, text))
            x = end
    out.append('<g font-family="DejaVu Sans Mono, Consolas, Menlo, monospace" font-size="%d" '
               'xml:space="preserve">' % FONT_SIZE)
    for y, x, end, fg, text in runs:
        out.append('<text x="%d" y="%d" fill="%s" textLength="%d" lengthAdjust="spacingAndGlyphs">%s</text>'
                   % (x * CELL_W, y * CELL_H + 15, fg, (end - x) * CELL_W, escape(text)))
    out.append("</g>")
    cursor = screen.cursor
    if not cursor.hidden and 0 <= cursor.y < ROWS and 0 <= cursor.x < COLS:
        fg = cell_colours(screen.buffer[cursor.y][cursor.x])[0]
        out.append('<rect x="%d" y="%d" width="%d" height="3" fill="%s"/>'
                   % (cursor.x * CELL_W, cursor.y * CELL_H + CELL_H - 4, CELL_W, fg))
    out.append("</svg>")
    return "\n".join(out) + "\n"


class Emulated:
    """One terminal's output, fed into its own pyte screen."""

    def __init__(self, fd):
        self.fd = fd
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.closed = False

    def feed(self):
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            self.closed = True
        else:
            self.stream.feed(data)

    def shows(self, text):
        return any(text in line for line in self.screen.display)


def pump(terminals, timeout):
    """Reads whatever the terminals have within `timeout`; False when none had anything."""
    fds = {t.fd: t for t in terminals if not t.closed}
    if not fds:
        return False
    ready, _, _ = select.select(list(fds), [], [], timeout)
    for fd in ready:
        fds[fd].feed()
    return bool(ready)


def wait_for(terminal, text, terminals, timeout=30):
    deadline = time.time() + timeout
    while not terminal.shows(text):
        if time.time() > deadline or terminal.closed:
            raise RuntimeError("%r never showed; the screen:\n%s" % (text, "\n".join(screen_text(terminal.screen))))
        pump(terminals, 0.1)


def settle(terminals, quiet=0.6):
    """Reads until the program has drawn nothing for `quiet` seconds: it waits for a key."""
    while pump(terminals, quiet):
        pass


class Board:
    """A scratch copy of the example board, drive C: mapped to it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kestal-screenshots-")
        shutil.copytree(os.path.join(SOURCE, "examples", "board"), self.root, dirs_exist_ok=True)

    def env(self, **extra):
        env = {
            "PATH": "/usr/bin:/bin",
            "HOME": self.root,
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "TZ": "UTC",
            "KESTAL_DRIVE_C": self.root,
            "KESTAL_PATH": "C:\\BBS",
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0"),
        }
        env.update(extra)
        return env

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def spawn(program, args, board, env):
    return pexpect.spawn(program, args, cwd=os.path.join(board.root, "BBS"), env=env, dimensions=(ROWS, COLS))


def local_console(kestal):
    """`kestal /L` at the unlisted-file question, a description half typed."""
    board = Board()
    child = spawn(kestal, ["/L"], board, board.env())
    try:
        term = Emulated(child.child_fd)
        terms = [term]
        wait_for(term, "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]", terms)
        child.send("r")
        wait_for(term, "File name not in FILES.BBS:  NEWTOOL.ZIP", terms)
        child.send("Newtool 2.1, the sysop's")
        wait_for(term, "the sysop's", terms)
        settle(terms)
        return {"local-console.svg": render_svg(term.screen, "Kestal at the local console (kestal /L)")}
    finally:
        child.terminate(force=True)
        board.cleanup()


def door(kestal):
    """A door run: the caller's terminal and the sysop's local screen, at the
    unlisted-file question with the caller typing."""
    board = Board()
    with open(os.path.join(board.root, "BBS", "DORINFO1.DEF"), "wb") as f:
        f.write("".join(line + "\r\n" for line in DROP_FILE).encode("cp437"))
    local_master, local_slave = os.openpty()
    pty_name = os.ttyname(local_slave)
    # The console's terminal is 80x25, as the caller's is.
    import fcntl
    import struct
    import termios
    fcntl.ioctl(local_slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    env = board.env(KESTAL_CONSOLE=pty_name, FAKETIME_DONT_RESET="1")
    child = spawn("faketime", [FAKE_START, kestal, "KESTAL.CTL"], board, env)
    try:
        caller = Emulated(child.child_fd)
        local = Emulated(local_master)
        terms = [caller, local]
        wait_for(caller, "Press any key to continue", terms)
        child.send(" ")
        wait_for(caller, "R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]", terms)
        child.send("r")
        wait_for(caller, "File name not in FILES.BBS:  NEWTOOL.ZIP", terms)
        child.send("Newtool 2.1, the sysop's")
        wait_for(caller, "the sysop's", terms)
        wait_for(local, "the sysop's", terms)
        settle(terms)
        return {
            "door-caller.svg": render_svg(caller.screen, "A caller's terminal during a door run"),
            "door-local.svg": render_svg(local.screen, "The sysop's local screen of the same door run"),
        }
    finally:
        child.terminate(force=True)
        os.close(local_slave)
        os.close(local_master)
        board.cleanup()


def draw_all(kestal):
    """Every picture: file name to SVG text."""
    kestal = os.path.abspath(kestal)
    pictures = {}
    pictures.update(local_console(kestal))
    pictures.update(door(kestal))
    return pictures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kestal", default=os.path.join(SOURCE, "build", "kestal"), help="the program to run")
    parser.add_argument("--out", default=os.path.join(SOURCE, "docs"), help="where the pictures go")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name, svg in sorted(draw_all(args.kestal).items()):
        path = os.path.join(args.out, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(svg)
        print(path)


if __name__ == "__main__":
    sys.exit(main())
