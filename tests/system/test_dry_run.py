"""End-to-end: --dry-run over a board with every kind of change (blank, repeated
and dead entries, unlisted files described by KESTAL.FDS and by FILE_ID.DIZ or
offered, archives to convert, unsorted listings, a missing listing, leftovers of
a stopped run). The run under strace makes no call that creates, writes, renames
or removes anything on the board, the board is the same to the byte, mode and
time afterwards, and the report names every change that the same run without
--dry-run then makes."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, SOURCE, BoardTest, control_file, crlf, main, split_closing  # noqa: E402
from test_convert import make_archive  # noqa: E402

MIXED = "FILES/MIXED"
NOLIST = "FILES/NOLIST"
SORTONLY = "FILES/SORTONLY"
DIZ_TEXT = b"Fresh Tool 1.0\r\nDoes fresh things\r\n"

# The system calls that change a file or directory, by the place of their path
# arguments: a path, or a directory descriptor and a path.
PATH_CALLS = {"unlink", "rmdir", "mkdir", "rename", "link", "symlink", "chmod", "chown", "lchown", "truncate",
              "utime", "utimes", "mknod", "setxattr", "lsetxattr", "removexattr", "lremovexattr", "creat"}
AT_CALLS = {"unlinkat", "mkdirat", "renameat", "renameat2", "linkat", "symlinkat", "fchmodat", "fchmodat2",
            "fchownat", "utimensat", "futimesat", "mknodat"}
FD_CALLS = {"write", "writev", "pwrite64", "pwritev", "pwritev2", "ftruncate", "fchmod", "fchown", "fallocate",
            "fsetxattr", "fremovexattr"}
WRITE_FLAGS = re.compile(r"\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b")
CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
FD = re.compile(r"(\d+|AT_FDCWD)<([^>]*)>")


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape")


def snapshot(root):
    """Every entry under root: what it is, its mode, size, times and bytes."""
    entries = {}
    for top, dirs, files in os.walk(root):
        for name in [top] + [os.path.join(top, n) for n in dirs + files]:
            st = os.lstat(name)
            digest = None
            if os.path.islink(name):
                digest = os.readlink(name)
            elif os.path.isfile(name):
                with open(name, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            entries[os.path.relpath(name, root)] = (st.st_mode, st.st_size, st.st_mtime_ns, st.st_ctime_ns,
                                                    st.st_uid, st.st_gid, digest)
    return entries


def board_changes(trace_dir, root, start):
    """The calls in the strace files of trace_dir that create, write, rename or
    remove anything under root, one line each."""
    found = []

    def under(path, base):
        full = os.path.normpath(os.path.join(base, path))
        return full == root or full.startswith(root + "/")

    for trace in os.listdir(trace_dir):
        cwd = start
        with open(os.path.join(trace_dir, trace), encoding="latin-1") as f:
            for line in f:
                m = CALL.match(line)
                if not m:
                    continue
                name, args, result = m.groups()
                fds = FD.findall(args)
                for fd, path in fds:
                    if fd == "AT_FDCWD":
                        cwd = path  # strace names the current directory
                quoted = list(STRING.finditer(args))
                strings = [unescape(q.group(1)) for q in quoted]
                if name == "chdir" and result == "0" and strings:
                    cwd = os.path.normpath(os.path.join(cwd, strings[0]))
                elif name == "fchdir" and result == "0" and fds:
                    cwd = fds[0][1]
                changes = False
                if name in ("open", "openat", "openat2"):
                    base = fds[0][1] if name != "open" and fds else cwd
                    # The flags follow the path.
                    changes = bool(quoted) and bool(WRITE_FLAGS.search(args[quoted[0].end():])) \
                        and under(strings[0], base)
                elif name in PATH_CALLS:
                    changes = any(under(s, cwd) for s in strings)
                elif name in AT_CALLS:
                    base = fds[0][1] if fds else cwd
                    changes = any(under(s, base) for s in strings) or any(under(p, "/") for _, p in fds)
                elif name in FD_CALLS:
                    changes = bool(fds) and under(fds[0][1], "/")
                if changes:
                    found.append(line.strip()[:300])
    return found


def summary_counts(line):
    """What an area's (or the total's) summary line says would change or has
    changed, in the words of either kind of run, as numbers."""
    text = line.split(": ", 1)[1] if ": " in line else line
    counts = {}
    patterns = {
        "removed": [r"(\d+) entr(?:y|ies) removed \((\d+) blank, (\d+) repeated, (\d+) dead\)",
                    r"remove (\d+) entr(?:y|ies) \((\d+) blank, (\d+) repeated, (\d+) dead\)"],
        "described": [r"(\d+) files? described", r"describe (\d+) files?"],
        "deleted": [r"(\d+) files? deleted", r"delete (\d+) files?"],
        "converted": [r"(\d+) archives? converted", r"convert (\d+) archives?"],
        "rewritten": [r"(\d+) listings? rewritten", r"rewrite (\d+) listings?"],
        "sorted": [r"(\d+) listings? sorted", r"sort (\d+) listings?"],
    }
    for key, alternatives in patterns.items():
        for pattern in alternatives:
            m = re.search(pattern, text)
            if m:
                counts[key] = tuple(int(g) for g in m.groups())
    # An area's line says "listing rewritten" or "rewrite the listing".
    if re.search(r"listing rewritten|rewrite the listing", text):
        counts["rewritten"] = (1,)
    if re.search(r"listing sorted|sort the listing", text):
        counts["sorted"] = (1,)
    for key in ("removed", "described", "deleted", "converted", "rewritten", "sorted"):
        counts.setdefault(key, (0, 0, 0, 0) if key == "removed" else (0,))
    return counts


class DryRunBoard(BoardTest):
    """Three areas: one with every kind of entry and file, one without a
    listing, one that needs only its sort, and what a stopped run left."""

    def setUp(self):
        super().setUp()
        for tool in ("zip", "arj", "lha", "strace"):
            if not shutil.which(tool):
                self.fail("%s is not installed (scripts/install-deps.sh test)" % tool)
        b = self.board
        b.write("BBS/KESTAL.CTL", control_file())
        b.write("BBS/FLSEARCH.CTL", crlf("C:\\FILES\\MIXED Mixed", "C:\\FILES\\NOLIST No_listing",
                                         "C:\\FILES\\SORTONLY Needs_sorting"))
        b.write("BBS/KESTAL.FDS", crlf("*.TXT  Text file"))
        shutil.copy(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), b.path("BBS/KESTAL.CNV"))
        os.makedirs(b.path("BBS/KSTTMP"))  # left empty by a run that was stopped
        b.write(MIXED + "/FILES.BBS", crlf(
            "ZOO.ZIP      Zoo animals",
            "",
            "DUP.ZIP      First copy",
            "DUP.ZIP      Second copy",
            "GONE.ZIP     A file that is gone",
            "FOO.ARJ      Foo tools",
        ))
        b.write(MIXED + "/FILES.BAK", crlf("an older backup"))
        for name in ("ZOO.ZIP", "DUP.ZIP", "NOTES.TXT", "PLAIN.BIN"):
            b.write(MIXED + "/" + name, name.encode() * 3)
        make_archive(b.path(MIXED), "FOO.ARJ", ["arj", "a", "-y"], {"FOO.TXT": b"foo\r\n"})
        make_archive(b.path(MIXED), "FRESH.ZIP", ["zip", "-q"], {"FILE_ID.DIZ": DIZ_TEXT, "FRESH.EXE": b"MZ" * 50})
        for name in ("A.TXT", "B.BIN"):
            b.write(NOLIST + "/" + name, b"x")
        b.write(SORTONLY + "/FILES.BBS", crlf("ZED.TXT      Last", "ALPHA.TXT    First"))
        for name in ("ZED.TXT", "ALPHA.TXT"):
            b.write(SORTONLY + "/" + name, b"x")
        b.write(SORTONLY + "/KSTS.TMP", b"left by a stopped run\r\n")
        b.write(SORTONLY + "/.kestal-0000abcd.tmp", b"half a listing")
        self.root = os.path.realpath(b.root)

    def traced_run(self, *args):
        """The run under strace: its transcript, and its calls that change
        anything on the board."""
        b = self.board
        traces = tempfile.mkdtemp(prefix="kestal-trace-")
        self.addCleanup(shutil.rmtree, traces, True)
        proc = subprocess.run(
            ["strace", "-ff", "-y", "-qq", "-s", "512",
             "-e", "trace=%file,write,writev,pwrite64,pwritev,pwritev2,ftruncate,fchmod,fchown,fallocate,"
                   "fchdir,fsetxattr,fremovexattr",
             "-o", os.path.join(traces, "trace"), KESTAL, *args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=b.path("BBS"), env=b.env(), timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        self.assertTrue(os.listdir(traces), "strace wrote no trace")
        return (proc.stdout.decode("utf-8", "replace"),
                board_changes(traces, self.root, os.path.realpath(b.path("BBS"))))

    def dry_run(self, *args):
        """The dry run under strace: its transcript, after checking the board
        is untouched and no call would have touched it."""
        before = snapshot(self.root)
        transcript, changes = self.traced_run(*args, "--dry-run")
        self.assertEqual(snapshot(self.root), before)
        self.assertEqual(changes, [])
        # No question reached the keyboard: its end would have ended the run.
        self.assertNotIn("end of input", transcript)
        self.assertIn("Thank you for using Kestal", transcript)
        return transcript

    def real_run(self, *args):
        """The same run without --dry-run, Enter for every question: its
        transcript and what changed on the board."""
        before = snapshot(self.root)
        transcript, status, stderr = self.board.run_piped(*args, keys=b"\r\n" * 200)
        self.assertEqual(status, 0, stderr)
        after = snapshot(self.root)
        changed = {path for path in set(before) | set(after)
                   if path not in before or path not in after
                   or (not os.path.isdir(os.path.join(self.root, path)) and before[path] != after[path])}
        self.before = before
        return transcript, changed

    def compare(self, dry, real, changed):
        """The dry run's report names every change that the real run made, and
        nothing it did not; its summary has the real run's numbers."""
        dry_lines = dry.splitlines()
        start = dry_lines.index("Dry run: nothing was changed. A run with the same options, each question taking "
                                "its default, would do this.")
        files, commands = [], []
        section = None
        for line in dry_lines[start + 1:]:
            if line.startswith("Files a run would change"):
                section = files
            elif line == "Commands a run would run:":
                section = commands
            elif line.startswith("  ") and section is not None:
                section.append(line[2:])
            else:
                break
        named = {}
        for line in files:
            verb, path = re.match(r"(would (?:create|replace|delete|remove the directory|make the directory|write)) "
                                  r"(\S+)", line).groups()
            named[os.path.relpath(path, self.root)] = verb
        _, dry_summary, _ = split_closing(dry_lines)
        _, real_summary, _ = split_closing(real.splitlines())
        # What the archive programs made is named by its conversion.
        made = {os.path.join(MIXED, m.group(2)) for m in
                (re.search(r"would convert (\S+) to (\S+)$", line) for line in dry_summary) if m}
        self.assertEqual(changed, set(named) | made)
        for path, verb in named.items():
            existed = path in self.before
            self.assertEqual(existed, "create" not in verb and "make" not in verb, (path, verb))
        self.assertTrue(all("'" + self.root in command for command in commands), commands)

        area_lines = [line for line in dry_summary if not line.startswith("    ")]
        self.assertEqual(len(area_lines), len(real_summary), (dry_summary, real_summary))
        for dry_line, real_line in zip(area_lines, real_summary):
            self.assertEqual(dry_line.split(":")[0], real_line.split(":")[0])
            self.assertEqual(summary_counts(dry_line), summary_counts(real_line), (dry_line, real_line))
        return dry_summary


class DryRun(DryRunBoard):

    def test_the_trace_sees_what_a_real_run_changes(self):
        # The check of the trace is no check if it misses a real run's changes.
        _, changes = self.traced_run("/L", "/A", "/C", "--diz")
        for call in ("unlink", "rename", "mkdir", "rmdir", "write(", "openat("):
            self.assertTrue(any(change.startswith(call) for change in changes), (call, changes))

    def test_automatic_run_with_descriptions_and_conversions(self):
        args = ("/L", "/A", "/C", "--diz")
        dry = self.dry_run(*args)

        # The real run's texts, and the would lines of each change as it is made.
        self.assertIn("Dry run: nothing is written, no archive program is run and no question is asked.", dry)
        self.assertIn("Backing up C:\\FILES\\MIXED\\FILES.BBS\nWould replace C:\\FILES\\MIXED\\FILES.BAK (6 lines)\n",
                      dry)
        self.assertIn("GONE.ZIP does not exist in C:\\FILES\\MIXED", dry)
        self.assertIn("Command: arj x -y '%s'\nNot run: a dry run runs no outside program.\n"
                      % self.board.path(MIXED + "/FOO.ARJ"), dry)
        self.assertIn("Would convert C:\\FILES\\MIXED\\FOO.ARJ to FOO.ZIP, if the archive programs succeed.", dry)
        self.assertIn("Would remove the leftover work file C:\\FILES\\SORTONLY\\KSTS.TMP", dry)
        self.assertIn("Would replace C:\\FILES\\SORTONLY\\FILES.BBS (2 lines, through KSTS.TMP)", dry)

        real, changed = self.real_run(*args)
        summary = self.compare(dry, real, changed)
        self.assertEqual(summary, [
            "  C:\\FILES\\MIXED: would back up the listing, remove 2 entries (1 blank, 1 repeated, 0 dead), "
            "describe 2 files, convert 1 archive, rewrite the listing, sort the listing",
            "    would remove the repeated entry DUP.ZIP",
            "    would keep the dead entry GONE.ZIP, whose file is missing (automatic mode)",
            "    would describe FRESH.ZIP from FILE_ID.DIZ: Fresh Tool 1.0 (and 1 more lines)",
            "    would describe NOTES.TXT from KESTAL.FDS: Text file",
            "    PLAIN.BIN would stay unlisted: no description was found for it",
            "    would convert FOO.ARJ to FOO.ZIP",
            "  C:\\FILES\\NOLIST: would pass the area over: FILES.BBS missing, none created",
            "  C:\\FILES\\SORTONLY: would back up the listing, sort the listing",
            "  Total: 3 areas; a run would remove 2 entries (1 blank, 1 repeated, 0 dead), describe 2 files, "
            "delete 0 files, convert 1 archive, back up 2 listings, create 0 listings, rewrite 1 listing, "
            "sort 2 listings, pass over 1 area",
        ])
        self.assertEqual(self.board.listing_lines(MIXED + "/FILES.BBS"), [
            "DUP.ZIP      Second copy",
            "FOO.ZIP      Foo tools",
            "FRESH.ZIP    Fresh Tool 1.0",
            "             Does fresh things",
            "GONE.ZIP     A file that is gone",
            "NOTES.TXT    Text file",
            "ZOO.ZIP      Zoo animals",
        ])

    def test_questions_take_their_defaults(self):
        args = ("/L", "/C", "--diz")
        dry = self.dry_run(*args)
        self.assertIn("R to remove entry, K to keep entry in FILES.BBS, Q to quit [r/K/q]\n"
                      "> K (the default: a dry run asks nothing)\n", dry)
        self.assertIn("C to create, A to abort, Q to quit [C/a/q]\n> C (the default: a dry run asks nothing)\n", dry)
        self.assertIn("Description: \n> (Enter, the default: a dry run asks nothing)\n", dry)

        real, changed = self.real_run(*args)
        summary = self.compare(dry, real, changed)
        for line in ("    would ask about the dead entry GONE.ZIP, whose file is missing; the default, K, keeps it",
                     "    would describe FRESH.ZIP from FILE_ID.DIZ: Fresh Tool 1.0 (and 1 more lines)",
                     "    NOTES.TXT would be offered for a description; the default, X, leaves it unlisted",
                     "  C:\\FILES\\NOLIST: would create the listing, sort the listing",
                     "    A.TXT would be offered for a description; the default, X, leaves it unlisted"):
            self.assertIn(line, summary)
        self.assertEqual(self.board.listing_lines(NOLIST + "/FILES.BBS"), [])

    def test_a_description_only_an_archive_program_reads_is_not_known(self):
        b = self.board
        make_archive(b.path(NOLIST), "UP.ARJ", ["arj", "a", "-y"], {"FILE_ID.DIZ": b"Up and away\r\n"})
        b.write(NOLIST + "/FILES.BBS", b"")
        dry = self.dry_run("/L", "/A", "--diz", "/F" + "C:\\FILES\\NOLIST")
        self.assertIn("C:\\FILES\\NOLIST\\UP.ARJ: its description file is not known; only an archive program can "
                      "unpack it.", dry)
        self.assertIn("    UP.ARJ would be unpacked by an archive program to find its FILE_ID.DIZ, which a dry run "
                      "does not do; it is taken to have none", dry)
        self.assertIn("Commands a run would run:\n  arj x -y '%s'\n" % b.path(NOLIST + "/UP.ARJ"), dry)


if __name__ == "__main__":
    main()
