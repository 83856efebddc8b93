"""Kills a run of the program at chosen moments, to show that the files it
rewrites are complete whenever it dies.

Two ways to choose the moment:

- at a system call: the run goes under strace, which sends SIGKILL when one
  system call is entered for the Nth time (the call itself is not made). A sweep
  first counts the calls of an undisturbed run, then runs it once for every call
  that can touch a file, so that no window between two calls goes untried.
  strace counts each call per process: with `follow_forks`, children (the shell,
  an archiver) are traced and killed at their own calls too, and a kill point
  belongs to whichever process reaches that count of that call first.
- at a random moment: SIGKILL after a random delay, for runs too long to sweep.

The test decides what "complete" means: `reset` puts the board back before each
run and `check(label)` asserts on what the killed run left. A sweep runs on
several boards at once (one `Site` each), since it makes hundreds of runs.

A kill only shows what another process finds on disk; what a crash of the
machine would leave depends on the order in which the data reaches the disk,
which no kill can show. So the sweep also reads the undisturbed run's trace for
one property of that order: every file the program wrote and then renamed was
synced (fsync or fdatasync) after its last write and before the rename, so that
the new name never stands for data that is not yet on disk.
"""

import collections
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading

# Calls that touch only the process's own memory, signals or identity: a kill
# at one of them is a kill between the calls around it, which are tried anyway.
MEMORY_ONLY = frozenset({
    "mmap", "munmap", "mprotect", "mremap", "brk", "madvise", "rt_sigaction", "rt_sigprocmask",
    "rt_sigpending", "sigaltstack", "arch_prctl", "set_tid_address", "set_robust_list", "rseq",
    "prlimit64", "futex", "sched_getaffinity", "sched_yield", "getrandom", "getpid", "gettid",
    "getppid", "getuid", "geteuid", "getgid", "getegid", "clock_gettime", "clock_getres", "prctl",
    "personality", "uname", "sysinfo", "membarrier",
})

_CALL = re.compile(r"^(\d+)\s+([a-z_][a-z0-9_]*)\(")


def require_strace():
    """Fails the calling test with a clear message when strace cannot trace here."""
    if shutil.which("strace") is None:
        raise AssertionError("strace is not installed (scripts/install-deps.sh test installs it)")
    probe = subprocess.run(["strace", "-o", "/dev/null", "true"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, timeout=60)
    if probe.returncode != 0:
        raise AssertionError("strace cannot trace on this machine: %s" % probe.stderr.decode(errors="replace"))


def _strace(follow_forks):
    return ["strace", "-f"] if follow_forks else ["strace"]


def trace(argv, cwd, env, timeout=120):
    """The undisturbed run's system calls, as strace -f shows them: one line per
    call (or per half of a call that another thread interrupted), each starting
    with its process id, descriptors shown with the paths they stand for (-y)
    and path arguments in full."""
    fd, log = tempfile.mkstemp(prefix="kestal-strace-", suffix=".log")
    os.close(fd)
    try:
        subprocess.run(["strace", "-f", "-qq", "-y", "-s", "4096", "-o", log, *argv], cwd=cwd, env=env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=timeout, check=False)
        with open(log, errors="replace") as f:
            return f.read().splitlines()
    finally:
        os.unlink(log)


def count_syscalls(lines, follow_forks=True):
    """How often the traced run entered each system call: for each call, the
    largest count of any one traced process (strace's kill counter is per
    process). Without follow_forks only the program's own calls count."""
    per_process = collections.OrderedDict()
    for line in lines:
        match = _CALL.match(line)
        if match:
            per_process.setdefault(match.group(1), collections.Counter())[match.group(2)] += 1
    processes = list(per_process.values())
    if not follow_forks:
        processes = processes[:1]
    counts = collections.Counter()
    for calls in processes:
        for name, n in calls.items():
            counts[name] = max(counts[name], n)
    return counts


# Calls that change a file's data, by the descriptor in their first argument.
_WRITES = frozenset({"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "fallocate", "sendfile"})
_SYNCS = frozenset({"fsync", "fdatasync"})
_ON_DESCRIPTOR = re.compile(r"^(\d+)\s+([a-z0-9_]+)\(\d+<([^>]*)>")
_RENAME = re.compile(r'^(\d+)\s+rename\("([^"]*)", "([^"]*)"')
_RENAME_AT = re.compile(r'^(\d+)\s+renameat2?\([^<,]*(?:<([^>]*)>)?, "([^"]*)", [^<,]*(?:<([^>]*)>)?, "([^"]*)"')
_NEW_PROCESS = re.compile(r"^(\d+)\s+(?:<\.\.\. )?(?:clone3?|fork|vfork)\b.*= (\d+)$")
_EXEC = re.compile(r"^(\d+)\s+(?:<\.\.\. )?execve\b")


def renames_without_sync(lines):
    """The renames in a trace (from `trace`) that put a new name on data the
    program wrote and had not synced since. Only the program's own processes
    count (its threads, and children until they start another program): the
    archivers it runs keep their files as they do."""
    root = next((m.group(1) for m in map(_CALL.match, lines) if m), None)
    parent, execs = {}, set()
    for line in lines:
        match = _NEW_PROCESS.match(line)
        if match:
            parent[match.group(2)] = match.group(1)
        match = _EXEC.match(line)
        if match and match.group(1) != root:
            execs.add(match.group(1))

    def the_program(pid):
        while pid != root:
            if pid in execs or pid not in parent:
                return False
            pid = parent[pid]
        return True

    # Per path, whether what the program wrote there is synced.
    synced = {}
    problems = []
    for line in lines:
        pid = line.split(" ", 1)[0]
        match = _ON_DESCRIPTOR.match(line)
        if match and match.group(2) in _WRITES | _SYNCS and the_program(pid):
            path = match.group(3)
            synced[path] = match.group(2) in _SYNCS
            continue
        match = _RENAME.match(line)
        if match:
            source, target = match.group(2), match.group(3)
        else:
            match = _RENAME_AT.match(line)
            if not match:
                continue
            source = os.path.join(match.group(2) or "", match.group(3))
            target = os.path.join(match.group(4) or "", match.group(5))
        if not the_program(pid) or " = -1 " in line:  # another program's rename, or one that failed
            continue
        if synced.get(source) is False:
            problems.append(line)
        if source in synced:
            synced[target] = synced.pop(source)
    return problems


def kill_points(counts, skip=MEMORY_ONLY):
    """(call, N) for every invocation worth a kill, in a stable order."""
    return [(name, n) for name in sorted(counts) if name not in skip for n in range(1, counts[name] + 1)]


def run_killed_at(argv, cwd, env, syscall, n, follow_forks=True, timeout=120):
    """Runs argv under strace, killed on entering `syscall` for the nth time.
    Returns True when the run was killed (False: it ended before that call)."""
    proc = subprocess.run([*_strace(follow_forks), "-qq", "-o", "/dev/null",
                           "-e", "inject=%s:signal=KILL:when=%d" % (syscall, n), *argv],
                          cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout, check=False)
    # strace ends as its tracee did: 128 + 9 for a SIGKILL.
    return proc.returncode in (-signal.SIGKILL, 128 + signal.SIGKILL)


class Site:
    """One copy of the run to be killed: the command, where it runs, and the
    test's reset() and check(label) for the board it works on. A sweep shares
    its kill points out among several sites (separate boards) at once."""

    def __init__(self, argv, cwd, env, reset, check):
        self.argv, self.cwd, self.env, self.reset, self.check = argv, cwd, env, reset, check


def sweep(sites, skip=MEMORY_ONLY, follow_forks=True):
    """Kills the run at each of its system calls in turn, the kill points shared
    out among `sites` (one thread each). Every run starts from site.reset() and
    is judged by site.check(label). Returns the number of runs that were killed;
    the first failed check is raised."""
    require_strace()
    first = sites[0]
    first.reset()
    calls = trace(first.argv, first.cwd, first.env)
    unsynced = renames_without_sync(calls)
    if unsynced:
        raise AssertionError("renamed before what was written was synced:\n" + "\n".join(unsynced))
    points = kill_points(count_syscalls(calls, follow_forks), skip)
    if not points:
        raise AssertionError("strace saw no system call of %r" % (first.argv,))
    killed = [0] * len(sites)
    failures = []

    def work(index):
        site = sites[index]
        for name, n in points[index::len(sites)]:
            if failures:
                return
            site.reset()
            if run_killed_at(site.argv, site.cwd, site.env, name, n, follow_forks):
                killed[index] += 1
            try:
                site.check("killed at %s #%d" % (name, n))
            except BaseException as failure:  # handed to the test's thread
                failures.append(failure)
                return

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(sites))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]
    return sum(killed)


def parallel_sites():
    """How many sites a sweep is worth splitting into on this machine."""
    return max(1, min(4, (os.cpu_count() or 1) // 2))


def run_killed_after(argv, cwd, env, delay, timeout=120):
    """Starts argv and sends SIGKILL after `delay` seconds unless it has ended.
    Returns True when it was killed."""
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        proc.wait(timeout=delay)
        return False
    except subprocess.TimeoutExpired:
        proc.send_signal(signal.SIGKILL)
        proc.wait(timeout=timeout)
        return True
