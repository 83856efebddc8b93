"""The Debian package as `make deb` builds it: its control fields and what it
holds, and the manual page it ships, checked as man-db checks manual pages.

The package is built into package/ of the test build; test_package_install
installs that same file."""

import gzip
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, SOURCE, main  # noqa: E402


def package_dir():
    return os.path.join(os.path.dirname(os.path.abspath(KESTAL)), "package")


def run(*command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True,
                          **kwargs).stdout


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = package_dir()
        os.makedirs(out, exist_ok=True)
        for name in os.listdir(out):
            if name.endswith(".deb"):
                os.remove(os.path.join(out, name))
        built = run(os.path.join(SOURCE, "scripts", "build-deb.sh"), os.path.join(out, "build"), out)
        cls.deb = built.strip().splitlines()[-1]
        cls.contents = run("dpkg-deb", "-c", cls.deb)
        print(cls.contents, file=sys.stderr)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def entry(self, path):
        """The listing line of one path in the package, or None."""
        for line in self.contents.splitlines():
            if line.split()[-1] == "./" + path:
                return line
        return None

    def test_named_and_versioned_as_debian_expects(self):
        self.assertRegex(os.path.basename(self.deb), r"^kestal_1\.70_[a-z0-9]+\.deb$")
        self.assertEqual(self.field("Package"), "kestal")
        self.assertEqual(self.field("Version"), "1.70")
        self.assertEqual(self.field("Section"), "utils")

    def test_dependencies_declared(self):
        depends = [re.sub(r"\s*\(.*\)", "", d).strip() for d in self.field("Depends").split(",")]
        for library in ("libc6", "libstdc++6", "libtelnet2", "libarchive13"):
            self.assertIn(library, depends)
        suggests = [s.strip() for s in self.field("Suggests").split(",")]
        self.assertEqual(suggests, ["zip", "unzip", "arj", "arc", "jlha-utils", "p7zip-full"])

    def test_holds_program_manual_readme_and_example_board(self):
        expected = {
            "usr/bin/kestal": "-rwxr-xr-x",
            "usr/share/man/man1/kestal.1.gz": "-rw-r--r--",
            "usr/share/doc/kestal/README.md": "-rw-r--r--",
            "usr/share/doc/kestal/examples/README.md": "-rw-r--r--",
            "usr/share/doc/kestal/examples/run-demo.sh": "-rwxr-xr-x",
        }
        for name in ("KESTAL.CTL", "FLSEARCH.CTL", "KESTAL.FDS", "KESTAL.CNV"):
            expected["usr/share/doc/kestal/examples/board/BBS/" + name] = "-rw-r--r--"
        for area in ("UTILS", "GAMES", "UPLOADS", "CONVERT"):
            expected["usr/share/doc/kestal/examples/board/FILES/%s/FILES.BBS" % area] = "-rw-r--r--"
        for picture in sorted(os.listdir(os.path.join(SOURCE, "docs"))):
            if picture.endswith(".svg"):
                expected["usr/share/doc/kestal/docs/" + picture] = "-rw-r--r--"
        for path, mode in expected.items():
            line = self.entry(path)
            self.assertIsNotNone(line, path)
            self.assertTrue(line.startswith(mode + " root/root"), line)
        # Nothing from a build or test tree comes along.
        self.assertNotRegex(self.contents, r"build|KSTS\.TMP|FILES\.BAK|__pycache__")

    def test_manual_page_is_the_source_compressed(self):
        with open(os.path.join(SOURCE, "man", "kestal.1"), "rb") as f:
            source = f.read()
        tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.deb], stdout=subprocess.PIPE, check=True).stdout
        page = subprocess.run(["tar", "-xO", "./usr/share/man/man1/kestal.1.gz"], input=tar,
                              stdout=subprocess.PIPE, check=True).stdout
        self.assertEqual(gzip.decompress(page), source)


class ManualPage(unittest.TestCase):
    page = os.path.join(SOURCE, "man", "kestal.1")

    def test_formats_without_warnings(self):
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        proc = subprocess.run(["man", "--warnings=all", "-l", self.page], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "DOOR MODE", "ENVIRONMENT",
                        "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES"):
            self.assertRegex(proc.stdout, r"(?m)^%s$" % section)

    def test_whatis_entry(self):
        # What apropos and whatis show, read from the NAME section.
        entry = run("lexgrog", self.page).strip()
        self.assertEqual(entry, '%s: "kestal - keep the file areas of a DOS-style bulletin board in order"'
                         % self.page)

    def rendered(self):
        return subprocess.run(["man", "-l", self.page], stdout=subprocess.PIPE, text=True, check=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200")).stdout

    def test_conversion_table_example_is_the_shipped_one(self):
        # The page's table for the Debian archivers, as a sysop would copy it
        # out, against the example board's KESTAL.CNV without its comments.
        shown = re.search(r"^ *-- KESTAL\.CNV:.*\n((?:.*\n)*?) *---$", self.rendered(), re.M)
        self.assertIsNotNone(shown)
        with open(os.path.join(SOURCE, "examples", "board", "BBS", "KESTAL.CNV"), encoding="ascii") as f:
            shipped = [line.rstrip("\r\n") for line in f]
        shipped = [line for line in shipped[:shipped.index("---")] if line and not line.startswith("-")]
        self.assertEqual([line.strip() for line in shown.group(1).splitlines()], shipped)

    def test_covers_every_option_file_and_setting(self):
        text = self.rendered()
        for word in ("/L", "/A", "/C", "/E", "/F-", "/N", "/S", "/X", "--help", "--version", "--diz", "--dry-run",
                     "KESTAL.CTL", "FLSEARCH.CTL", "KESTAL.ECL", "KESTAL.FDS", "KESTAL.CNV", "FILES.BBS",
                     "FILES.BAK", "DORINFO1.DEF", "KESTAL_DRIVE_", "KESTAL_PATH", "KESTAL_COMM",
                     "KESTAL_CONSOLE", "KESTAL_LOCK_WAIT", "COMSPEC", "SHELL", "telnet:", "fd:", "tcp:", "serial:",
                     "kestal /L /A </dev/null", "socat TCP-LISTEN", "KESTAL_COMM=telnet:",
                     "FLSEARCH.CTL missing - aborting edit",
                     "Could not find configuration file.  Exiting back to BBS!",
                     "Subdirectory not found - aborting...", "Carrier lost -- Returning to the BBS."):
            self.assertIn(word, text)


if __name__ == "__main__":
    main()
