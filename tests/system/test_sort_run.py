"""Sort-only runs on real boards: area list, exclusions, backups, the sort order,
header blocks, long listings, line ends, and listings that survive a kill."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kill_harness  # noqa: E402
from kestal_harness import KESTAL, BoardTest, control_file, crlf, main, split_closing  # noqa: E402


class SortOnly(BoardTest):
    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.CTL", control_file(header_lines=2))

    def area(self, name, *lines):
        self.board.write("FILES/%s/FILES.BBS" % name, crlf(*lines))

    def test_area_list_exclusions_backups_and_order(self):
        self.board.write(
            "BBS/FLSEARCH.CTL",
            crlf("C:\\FILES\\MISC\\ Misc_Files", "C:\\FILES\\PRIVATE Secret", "C:\\FILES\\NEW",
                 "C:\\FILES\\UTIL Utilities, C:\\FILES\\EXTRA"))
        self.board.write("BBS/KESTAL.ECL", crlf("C:\\FILES\\PRIVATE\\", "---"))
        for name in ("MISC", "PRIVATE", "NEW", "UTIL", "EXTRA"):
            self.area(name, "== %s ==" % name, "ZZZ header", "ZOO.ZIP zoo", "apple.zip apple", "BAR.ZIP bar")
        before = self.board.read("FILES/MISC/FILES.BBS")

        out, status, _ = self.board.run_piped("/L", "/S", "/E")
        self.assertEqual(status, 0)
        lines = out.split("\n")
        self.assertIn("Getting File Areas and Creating Backup of FILES.BBS", lines)
        for name in ("MISC", "NEW", "UTIL", "EXTRA"):
            self.assertIn("Backing up C:\\FILES\\%s\\FILES.BBS" % name, lines)
            self.assertIn("Sorting FILES.BBS in C:\\FILES\\%s" % name, lines)
            self.assertEqual(self.board.listing_lines("FILES/%s/FILES.BBS" % name),
                             ["== %s ==" % name, "ZZZ header", "BAR.ZIP bar", "ZOO.ZIP zoo", "apple.zip apple"])
        self.assertEqual(self.board.read("FILES/MISC/FILES.BAK"), before)
        self.assertNotIn("C:\\FILES\\PRIVATE", out)
        self.assertFalse(self.board.exists("FILES/PRIVATE/FILES.BAK"))
        self.assertEqual(self.board.read("FILES/PRIVATE/FILES.BBS"), before.replace(b"MISC", b"PRIVATE"))
        run, summary, _ = split_closing(lines)
        self.assertEqual(run[-3], "Thank you for using Kestal 1.70")
        self.assertIn("  C:\\FILES\\MISC: listing sorted", summary)

    def test_sort_order_and_header_block(self):
        self.area("A", "Z header first", "A header second", "   continued", "FOOBAR.ZIP x", "FOO.ZIP x",
                  "FOO1.ZIP x", "FOO-BAR.ZIP x", "", "B.ZIP b")
        self.board.run_piped("/L", "/S", "/N", "/F-C:\\FILES\\A")
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"),
                         ["Z header first", "A header second", "   continued", "", "B.ZIP b",
                          "FOO-BAR.ZIP x", "FOO.ZIP x", "FOO1.ZIP x", "FOOBAR.ZIP x"])
        self.assertFalse(self.board.exists("FILES/A/FILES.BAK"))

    def test_continuation_lines_stay_with_their_entry(self):
        self.area("A", "h1", "h2", "B.ZIP b", "", "   more of b", "A.ZIP a", " | more of a")
        self.board.run_piped("/L", "/S", "/N", "/F-C:\\FILES\\A")
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"),
                         ["h1", "h2", "", "A.ZIP a", " | more of a", "B.ZIP b", "   more of b"])

    def test_no_sort_variants(self):
        self.area("A", "h1", "h2", "B.ZIP b", "A.ZIP a")
        before = self.board.read("FILES/A/FILES.BBS")
        out, _, _ = self.board.run_piped("/L", "/S", "/X", "/F-C:\\FILES\\A")
        self.assertEqual(self.board.read("FILES/A/FILES.BBS"), before)
        self.assertEqual(self.board.read("FILES/A/FILES.BAK"), before)
        self.assertNotIn("Sorting", out)
        os.remove(self.board.path("FILES/A/FILES.BAK"))
        out, _, _ = self.board.run_piped("/L", "/S", "/X", "/N", "/F-C:\\FILES\\A")
        self.assertFalse(self.board.exists("FILES/A/FILES.BAK"))
        self.assertIn("Thank you for using Kestal 1.70", out)

    def test_short_listing_and_header_only_listing(self):
        self.area("A", "only line")
        self.area("B", "h1", "h2")
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\FILES\\A", "C:\\FILES\\B"))
        self.board.run_piped("/L", "/S", "/N")
        self.assertEqual(self.board.listing_lines("FILES/A/FILES.BBS"), ["only line"])
        self.assertEqual(self.board.listing_lines("FILES/B/FILES.BBS"), ["h1", "h2"])

    def test_line_ends_are_read_and_written_as_crlf(self):
        self.board.write("FILES/LF/FILES.BBS", b"h1\nh2\nB.ZIP b\nA.ZIP a\n")
        self.board.write("FILES/CR/FILES.BBS", b"h1\rh2\rB.ZIP b\rA.ZIP a\r\x1a")
        self.board.write("FILES/Z/FILES.BBS", b"h1\r\nh2\r\nB.ZIP b\r\nA.ZIP a\x1a")
        self.board.write("BBS/FLSEARCH.CTL", crlf("C:\\FILES\\LF", "C:\\FILES\\CR", "C:\\FILES\\Z"))
        self.board.run_piped("/L", "/S", "/N")
        for name in ("LF", "CR", "Z"):
            self.assertEqual(self.board.read("FILES/%s/FILES.BBS" % name), crlf("h1", "h2", "A.ZIP a", "B.ZIP b"))

    def test_long_listing_loses_no_line(self):
        rng = random.Random(3)
        entries = ["F%05d.ZIP %s \xe9" % (rng.randrange(100000), "d" * rng.randrange(40)) for _ in range(3000)]
        self.area("A", "h1", "h2", *entries)
        self.board.run_piped("/L", "/S", "/N", "/F-C:\\FILES\\A")
        lines = self.board.listing_lines("FILES/A/FILES.BBS")
        self.assertEqual(lines[:2], ["h1", "h2"])
        self.assertEqual(lines[2:], sorted(entries, key=lambda s: s.encode("cp437")))


class KilledWhileSorting(BoardTest):
    """A run killed at any moment leaves FILES.BBS and FILES.BAK complete: each the old or the new file."""

    def test_listing_is_always_complete(self):
        self.board.write("BBS/KESTAL.CTL", control_file(header_lines=1))
        rng = random.Random(7)
        entries = ["N%06d.ZIP entry number %d with some text" % (rng.randrange(10**6), i) for i in range(200000)]
        old = crlf("header", *entries)
        new = crlf("header", *sorted(entries))
        self.board.write("FILES/A/FILES.BBS", old)
        kills = 0
        for attempt in range(12):
            if kill_harness.run_killed_after([KESTAL, "/L", "/S", "/N", "/F-C:\\FILES\\A"], self.board.path("BBS"),
                                             self.board.env(), rng.uniform(0.0, 0.6)):
                kills += 1
            data = self.board.read("FILES/A/FILES.BBS")
            self.assertIn(data, (old, new), "attempt %d left a broken listing (%d bytes)" % (attempt, len(data)))
            if data == new:
                self.board.write("FILES/A/FILES.BBS", old)
        self.assertGreater(kills, 0)

    def test_killed_at_each_system_call(self):
        old = crlf("header", "C.ZIP c", "A.ZIP a", "B.ZIP b")
        new = crlf("header", "A.ZIP a", "B.ZIP b", "C.ZIP c")
        old_backup = crlf("an older backup")

        def site(board):
            board.write("BBS/KESTAL.CTL", control_file(header_lines=1))

            def reset():
                board.write("FILES/A/FILES.BBS", old)
                board.write("FILES/A/FILES.BAK", old_backup)

            def check(label):
                self.assertIn(board.read_or_none("FILES/A/FILES.BBS"), (old, new), label)
                self.assertIn(board.read_or_none("FILES/A/FILES.BAK"), (old_backup, old), label)

            return kill_harness.Site([KESTAL, "/L", "/S", "/F-C:\\FILES\\A"], board.path("BBS"), board.env(),
                                     reset, check)

        kills = kill_harness.sweep([site(board) for board in self.boards(kill_harness.parallel_sites())])
        self.assertGreater(kills, 50)


if __name__ == "__main__":
    main()
