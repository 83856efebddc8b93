"""The includes of src/ run one way: each folder includes its own files and,
beyond them, only the folders that the table "What may include what" of
docs/architecture.md gives it. The table is read from the page itself, so that
the page and the code cannot drift apart; a folder of src/ without a row in it
fails too, and so does a table in which two folders can reach each other."""

import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import SOURCE, main  # noqa: E402

SECTION = "## What may include what"
ROW = re.compile(r"^\| `([^`]+)` \| (.*) \|$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_FILE = re.compile(r"\.(h|hpp|cpp|cc)$")


def read_table(page):
    """{folder: set of folders it may include}, folders written "app/" and
    files at the top of src/ by their name ("main.cpp")."""
    start = page.index(SECTION)
    end = page.find("\n## ", start + len(SECTION))
    table = {}
    for line in page[start:end if end >= 0 else len(page)].splitlines():
        row = ROW.match(line.strip())
        if not row or row.group(1) == "Folder":
            continue
        table[row.group(1)] = set(re.findall(r"`([^`]+)`", row.group(2)))
    return table


def cycles(table):
    """The folders from which the table's arrows lead back to themselves."""
    looping = []
    for start in table:
        seen, todo = set(), list(table[start])
        while todo:
            folder = todo.pop()
            if folder == start:
                looping.append(start)
                break
            if folder not in seen:
                seen.add(folder)
                todo.extend(table.get(folder, ()))
    return looping


def room_of(relative):
    """The table's name for the folder of a file at `relative` under src/."""
    parts = relative.split("/")
    return parts[0] + "/" if len(parts) > 1 else parts[0]


def violations(src, table):
    """One line for each include of a file under `src` that the table does not
    allow, and for each file whose folder has no row."""
    found = []
    for directory, folders, files in os.walk(src):
        folders.sort()
        for name in sorted(files):
            if not SOURCE_FILE.search(name):
                continue
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, src).replace(os.sep, "/")
            room = room_of(relative)
            if room not in table:
                found.append("src/%s: %s has no row in the table" % (relative, room))
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    include = INCLUDE.match(line)
                    if not include:
                        continue
                    target = include.group(1)
                    # A name without a folder is beside the file that includes it.
                    into = room_of(target) if "/" in target else room
                    if into == room or into in table[room]:
                        continue
                    allowed = ", ".join(sorted(table[room])) or "nothing"
                    found.append("src/%s:%d includes %s: %s may include %s" %
                                 (relative, number, target, room, allowed))
    return found


class IncludeDirections(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(SOURCE, "docs", "architecture.md"), encoding="utf-8") as f:
            cls.table = read_table(f.read())

    def test_the_table_has_a_row_for_every_folder_and_no_loop(self):
        src = os.path.join(SOURCE, "src")
        folders = {name + "/" for name in os.listdir(src) if os.path.isdir(os.path.join(src, name))}
        self.assertLessEqual(folders, set(self.table), "folders of src/ that docs/architecture.md leaves out")
        self.assertIn("main.cpp", self.table)
        for room, allowed in self.table.items():
            self.assertLessEqual(allowed, set(self.table), "%s may include a folder the table does not know" % room)
        self.assertEqual(cycles(self.table), [])

    def test_every_include_of_src_runs_as_the_table_says(self):
        found = violations(os.path.join(SOURCE, "src"), self.table)
        self.assertEqual(found, [], "includes against docs/architecture.md:\n" + "\n".join(found))

    def test_an_include_upwards_or_sideways_is_found(self):
        table = {"main.cpp": {"app/"}, "app/": {"host/", "link/"}, "link/": {"host/"}, "host/": set()}
        files = {
            "main.cpp": '#include "app/run.h"\n',
            "app/run.h": '#include "host/file.h"\n#include "link/line.h"\n#include "run_part.h"\n',
            "link/line.h": '#include "host/file.h"\n',
            "host/file.h": '#include <vector>\n  #  include "app/run.h"\n',
            "host/term.cpp": '#include "link/line.h"\n',
            "extra/thing.cpp": '#include "host/file.h"\n',
        }
        with tempfile.TemporaryDirectory() as src:
            for relative, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(src, relative)), exist_ok=True)
                with open(os.path.join(src, relative), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(violations(src, table), [
                "src/extra/thing.cpp: extra/ has no row in the table",
                "src/host/file.h:2 includes app/run.h: host/ may include nothing",
                "src/host/term.cpp:1 includes link/line.h: host/ may include nothing",
            ])
        self.assertEqual(cycles({"a/": {"b/"}, "b/": {"a/"}, "c/": set()}), ["a/", "b/"])


if __name__ == "__main__":
    main()
