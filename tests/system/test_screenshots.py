"""The README's pictures are what the program draws today: they are drawn
again from the built program into a scratch directory and compared with the
ones in docs/. When a screen changes on purpose, `make screenshots` draws
them anew."""

import difflib
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import KESTAL, SOURCE, main  # noqa: E402


def load_drawing_script():
    spec = importlib.util.spec_from_file_location("screenshots", os.path.join(SOURCE, "scripts", "screenshots.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def screen_of(svg):
    """The plain text of the screen a picture shows (its description)."""
    found = re.search(r"<desc>\n(.*?)\n?</desc>", svg, re.S)
    return found.group(1).splitlines() if found else []


class Screenshots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # As `make screenshots` draws them, into a scratch directory.
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(SOURCE, "scripts", "screenshots.py"), "--kestal", KESTAL,
                            "--out", out], check=True, stdout=subprocess.DEVNULL)
            cls.drawn = {}
            for name in os.listdir(out):
                with open(os.path.join(out, name), encoding="utf-8") as f:
                    cls.drawn[name] = f.read()
        cls.docs = os.path.join(SOURCE, "docs")

    def test_pictures_match_what_the_program_draws(self):
        for name, svg in sorted(self.drawn.items()):
            with self.subTest(picture=name):
                path = os.path.join(self.docs, name)
                self.assertTrue(os.path.exists(path), "%s is missing: run make screenshots" % path)
                with open(path, encoding="utf-8") as f:
                    kept = f.read()
                if kept != svg:
                    changes = "\n".join(difflib.unified_diff(screen_of(kept), screen_of(svg), "docs/" + name,
                                                             "drawn now", lineterm=""))
                    self.fail("docs/%s no longer shows what the program draws (run make screenshots):\n%s"
                              % (name, changes or "(the colours or the cursor differ)"))

    def test_drawing_twice_gives_the_same_bytes(self):
        again = load_drawing_script().draw_all(KESTAL)
        self.assertEqual(again, self.drawn)

    def test_every_picture_is_in_the_readme_and_none_is_stale(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for name in self.drawn:
            self.assertTrue("(docs/%s)" % name in readme, "the README shows no docs/%s" % name)
        kept = {n for n in os.listdir(self.docs) if n.endswith(".svg")}
        self.assertEqual(kept, set(self.drawn))


if __name__ == "__main__":
    main()
