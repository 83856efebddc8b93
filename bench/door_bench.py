#!/usr/bin/env python3
"""Door benchmarks: kestal started as a door, this script playing the caller.

  check   a door check (/A /N /X, ANSI caller) of a generated area over a socket
          pair (fd:N), the caller reading as fast as it can and answering each
          "More?" at once; against the same check at the local console (/L)
          with its output to a file. Also the write calls on the link per line
          sent (strace).
  idle    CPU time used by a door left waiting for a key, over a socket and
          over a pseudo-terminal.
  echo    keystroke to echo: a key sent at a line prompt until its echo is
          back on the socket, over many keys.

Usage: door_bench.py KESTAL MAKE_AREA [check|idle|echo ...]
Settings: FILES (10000), RUNS (5), IDLE_SECONDS (30), KEYS (1000)."""

import os
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

KESTAL, MAKE_AREA = sys.argv[1], sys.argv[2]
WHAT = sys.argv[3:] or ["check", "idle", "echo"]
FILES = int(os.environ.get("FILES", "10000"))
RUNS = int(os.environ.get("RUNS", "5"))
IDLE_SECONDS = float(os.environ.get("IDLE_SECONDS", "30"))
KEYS = int(os.environ.get("KEYS", "1000"))

PRESS = b"Press any key to continue"
MORE = b"More? "
RETURNING = b" Returning to "
HEADER = 6


def dos_lines(*lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


class Board:
    def __init__(self, files=0, unlisted=()):
        self.root = tempfile.mkdtemp(prefix="kestal-door-bench-")
        os.makedirs(os.path.join(self.root, "BBS"))
        self.write("BBS/KESTAL.CTL", dos_lines("C:\\BBS", "Bench board", "", "0", str(HEADER), "7,0,0", "0,7,0", "---"))
        self.write("BBS/DORINFO1.DEF", dos_lines("BENCH BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0",
                                                 "JOHN", "DOE", "ANYTOWN", "1", "10", "60"))
        self.area = os.path.join(self.root, "FILES", "AREA")
        if files:
            self.pristine = os.path.join(self.root, "PRISTINE")
            subprocess.run([MAKE_AREA, "--seed", "1", "--header", str(HEADER), "--files", str(files), "--quiet",
                            self.pristine], check=True)
            self.reset()
        else:
            os.makedirs(self.area)
            self.write("FILES/AREA/FILES.BBS", b"")
            for name in unlisted:
                self.write("FILES/AREA/" + name, b"data")

    def write(self, relative, data):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def reset(self):
        shutil.rmtree(self.area, ignore_errors=True)
        shutil.copytree(self.pristine, self.area)

    def env(self, **extra):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.root, "LANG": "C.UTF-8", "KESTAL_DRIVE_C": self.root,
               "KESTAL_PATH": "C:\\BBS"}
        env.update(extra)
        return env

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def start_door(board, args, transport="fd", wrapper=()):
    """kestal as a door on a socket pair (or a pseudo-terminal as its serial
    device); returns (process, the caller's descriptor)."""
    pass_fds = []
    if transport == "fd":
        ours, theirs = socket.socketpair()
        env = board.env(KESTAL_COMM="fd:%d" % theirs.fileno())
        pass_fds = [theirs.fileno()]
        caller = ours.detach()
    else:
        caller, slave = os.openpty()
        env = board.env(KESTAL_COMM="serial:" + os.ttyname(slave))
    proc = subprocess.Popen([*wrapper, KESTAL, "KESTAL.CTL", *args], cwd=os.path.join(board.root, "BBS"), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            pass_fds=pass_fds)
    if transport == "fd":
        theirs.close()
    else:
        # The program opens the device itself; ours goes once it has.
        proc.slave = slave
    return proc, caller


def read_until(fd, wanted, received, timeout=60):
    """Reads into `received` (a bytearray) until `wanted` is in it."""
    deadline = time.time() + timeout
    while wanted not in received:
        if time.time() > deadline:
            raise RuntimeError("%r did not arrive; last bytes %r" % (wanted, bytes(received[-200:])))
        ready, _, _ = select.select([fd], [], [], 1)
        if ready:
            data = os.read(fd, 65536)
            if not data:
                raise RuntimeError("the door ended before %r" % wanted)
            received += data


def run_door_check(board, wrapper=()):
    """One door check, read as fast as possible; returns (seconds, bytes,
    lines). The time runs until the return to the board is announced: the
    two seconds the door then waits, as doors do before they hand back, are
    not the check's."""
    t0 = time.perf_counter()
    proc, caller = start_door(board, ["/A", "/N", "/X", "/F-C:\\FILES\\AREA"], wrapper=wrapper)
    received = bytearray()
    answered = 0
    seconds = None
    while True:
        ready, _, _ = select.select([caller], [], [], 60)
        if not ready:
            raise RuntimeError("the door went quiet: %r" % bytes(received[-200:]))
        data = os.read(caller, 65536)
        if not data:
            break
        received += data
        # Every "More?" is answered at once; the search starts where the last
        # answered prompt was, so each prompt is answered once.
        while True:
            at = received.find(MORE, answered)
            if at < 0:
                break
            os.write(caller, b"\r")
            answered = at + len(MORE)
        if seconds is None and RETURNING in received:
            seconds = time.perf_counter() - t0
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    os.close(caller)
    if seconds is None:
        raise RuntimeError("the door did not return to the board: %r" % bytes(received[-200:]))
    return seconds, usage.ru_utime + usage.ru_stime, len(received), received.count(b"\r\n")


def run_local_check(board):
    """One check at the local console, output to a file: (seconds, CPU seconds)."""
    t0 = time.perf_counter()
    with open(os.path.join(board.root, "transcript.txt"), "wb") as out:
        proc = subprocess.Popen([KESTAL, "/L", "/A", "/N", "/X", "/F-C:\\FILES\\AREA"],
                                cwd=os.path.join(board.root, "BBS"), env=board.env(), stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("the local check ended with status %d" % proc.returncode)
    return time.perf_counter() - t0, usage.ru_utime + usage.ru_stime


def bench_check():
    board = Board(files=FILES)
    try:
        run_local_check(board)  # warm the page cache
        door_runs, local_runs = [], []
        for _ in range(RUNS):
            # The two take turns, so that both see the same machine.
            local_runs.append(run_local_check(board))
            board.reset()
            seconds, cpu, size, lines = run_door_check(board)
            door_runs.append((seconds, cpu))
            board.reset()
        door = statistics.median(t for t, _ in door_runs)
        local = statistics.median(t for t, _ in local_runs)
        door_cpu = statistics.median(c for _, c in door_runs)
        local_cpu = statistics.median(c for _, c in local_runs)

        # The write calls on the link, in a run of their own under strace.
        trace = os.path.join(board.root, "strace.txt")
        run_door_check(board, wrapper=["strace", "-f", "-qq", "-e", "trace=write,writev,sendto,sendmsg", "-o", trace])
        board.reset()
        calls = count_link_writes(trace)
        print("door check of %d files (median of %d runs), ANSI caller over a socket pair (fd:N):" % (FILES, RUNS))
        print("  %-26s %10s %10s" % ("", "wall", "CPU"))
        print("  %-26s %8.4f s %8.4f s" % ("local console, to a file", local, local_cpu))
        print("  %-26s %8.4f s %8.4f s   ratio %.2f wall, %.2f CPU (goal <= 1.5)" %
              ("door over a socket", door, door_cpu, door / local, door_cpu / local_cpu))
        print("  sent %d bytes, %d lines; %d write calls on the link: %.4f per line (goal < 1)" %
              (size, lines, calls, calls / max(lines, 1)))
    finally:
        board.cleanup()


def count_link_writes(trace):
    """Write calls to the link's descriptor, taken from the first socket the
    program writes to with send (the link sends with flags, the console does not)."""
    calls = 0
    link_fd = None
    with open(trace) as f:
        for line in f:
            parts = line.split(None, 1)
            if len(parts) < 2:
                continue
            call = parts[1]
            name, _, rest = call.partition("(")
            if name not in ("write", "writev", "sendto", "sendmsg"):
                continue
            fd = rest.split(",", 1)[0]
            if link_fd is None and name == "sendto":
                link_fd = fd
            if fd == link_fd:
                calls += 1
    return calls


def cpu_seconds(pid):
    """CPU time of every thread of `pid` so far, from the scheduler's account."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
            total += int(f.read().split()[0])
    return total / 1e9


def bench_idle():
    board = Board(unlisted=["NEW.ZIP"])
    try:
        print("a door left waiting for a key for %g s (goal under 0.03 s of CPU):" % IDLE_SECONDS)
        for transport, label in (("fd", "over a socket"), ("serial", "over a pseudo-terminal")):
            proc, caller = start_door(board, ["/F-C:\\FILES\\AREA"], transport=transport)
            received = bytearray()
            read_until(caller, PRESS, received)
            if transport == "serial":
                os.close(proc.slave)
            time.sleep(0.2)
            before = cpu_seconds(proc.pid)
            time.sleep(IDLE_SECONDS)
            used = cpu_seconds(proc.pid) - before
            proc.kill()
            proc.wait()
            os.close(caller)
            print("  %-24s %.4f s of CPU" % (label, used))
    finally:
        board.cleanup()


def bench_echo():
    board = Board(unlisted=["NEW.ZIP"])
    try:
        proc, caller = start_door(board, ["/F-C:\\FILES\\AREA"])
        received = bytearray()
        read_until(caller, PRESS, received)
        os.write(caller, b"x")
        read_until(caller, b"[X/d/q]", received)
        time.sleep(0.2)
        while select.select([caller], [], [], 0.1)[0]:
            os.read(caller, 65536)
        # A letter and a backspace in turn, so that the line never fills.
        samples = []
        for i in range(KEYS):
            key, echo = (b"a", b"a") if i % 2 == 0 else (b"\b", b"\b \b")
            got = bytearray()
            t0 = time.perf_counter()
            os.write(caller, key)
            while not got.endswith(echo):
                select.select([caller], [], [], 5)
                got += os.read(caller, 4096)
            samples.append(time.perf_counter() - t0)
        proc.kill()
        proc.wait()
        os.close(caller)
        samples.sort()
        print("keystroke to echo at a line prompt, %d keys over a socket pair (goal: median under 1 ms):" % KEYS)
        print("  median %.3f ms, 90%% %.3f ms, 99%% %.3f ms" %
              (statistics.median(samples) * 1e3, samples[int(len(samples) * 0.9)] * 1e3,
               samples[int(len(samples) * 0.99)] * 1e3))
    finally:
        board.cleanup()


if __name__ == "__main__":
    for what in WHAT:
        {"check": bench_check, "idle": bench_idle, "echo": bench_echo}[what]()
