"""End-to-end: --diz describes unlisted archives by the FILE_ID.DIZ or DESC.SDI
they carry, in archives made here by the real archivers: read in-process where
Kestal reads the type, through the extract command of KESTAL.CNV where it does
not (ARJ, ARC). With /A the pattern table describes the rest; at the console
the description is offered and Enter takes it."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestal_harness import Terminal, crlf, main  # noqa: E402
from test_convert import AREA, ConvertBoardTest, make_archive  # noqa: E402

TWELVE = b"".join(b"Line %d of twelve\r\n" % i for i in range(1, 13))

# Archive name -> (the archiver's command, the files it holds).
ARCHIVES = {
    # Colours, a cursor move that stands for blanks, CR LF, the end-of-file mark.
    "COLOUR.ZIP": (["zip", "-q"], {
        "FILE_ID.DIZ": b"\x1b[1;33mColour Tool 2.1\x1b[0m\r\n\x1b[36mPaints\x1b[0m\x1b[3Cthe screen  \r\n\r\n\x1a",
        "COLOUR.EXE": b"MZ" + bytes(200)}),
    # The name in lower case, LF line ends, and a DESC.SDI that FILE_ID.DIZ wins over.
    "LOWER.7Z": (["7z", "a", "-bd"], {"file_id.diz": b"Lower case name\n\n  Second line, indented\n",
                                      "DESC.SDI": b"Not this one\r\n", "LOWER.TXT": b"lower\r\n"}),
    "SDI.LZH": (["lha", "a"], {"DESC.SDI": b"From DESC.SDI\r\n", "SDI.DAT": bytes(range(256))}),
    "TWELVE.ARJ": (["arj", "a", "-y"], {"FILE_ID.DIZ": TWELVE, "TWELVE.DOC": b"twelve\r\n"}),
    "OLD.ARC": (["arc", "a"], {"file_id.diz": b"Arc archive text\r\n", "OLD.DOC": b"old\r\n"}),
    # Only in a folder: not the archive's own description.
    "NESTED.ZIP": (["zip", "-q"], {"docs/FILE_ID.DIZ": b"Deep down\r\n", "NESTED.TXT": b"nested\r\n"}),
    "PLAIN.LZH": (["lha", "a"], {"PLAIN.TXT": b"no description file\r\n"}),
}


class DizBoardTest(ConvertBoardTest):
    """The conversion tests' board, with archives that carry their descriptions."""

    def make_archives(self, archives):
        for name, (tool, files) in archives.items():
            make_archive(self.board.path(AREA), name, tool, files)
        return self.area_files()

    def area_files(self):
        """Every file of the area and its bytes, the listing and its backup aside."""
        area = self.board.path(AREA)
        return {n: self.board.read(AREA + "/" + n) for n in os.listdir(area) if n not in ("FILES.BBS", "FILES.BAK")}

    def assert_nothing_else_written(self, before):
        self.assertEqual(self.area_files(), before)
        self.assertFalse(self.board.exists("BBS/KSTTMP"))
        self.assertEqual(sorted(os.listdir(self.board.path("BBS"))),
                         ["FLSEARCH.CTL", "KESTAL.CNV", "KESTAL.CTL", "KESTAL.FDS"])


class DizWithPatterns(DizBoardTest):

    def test_archives_take_their_own_text_and_the_pattern_table_the_rest(self):
        b = self.board
        b.write("BBS/KESTAL.FDS", crlf("*.ZIP  Zip archive", "*.TXT  Text file"))
        for name in ("AAA.ZIP", "MMM.ZIP", "ZZZ.ZIP"):
            b.write(AREA + "/" + name, b"listed")
        b.write(AREA + "/README.TXT", b"read me\r\n")
        before = self.make_archives(ARCHIVES)
        b.write(AREA + "/FILES.BBS", crlf("ZZZ.ZIP      Last", "MMM.ZIP      Middle", "             its second line",
                                          "AAA.ZIP      First in the listing"))

        transcript, status, stderr = b.run_piped("/L", "/A", "--diz")

        self.assertEqual(status, 0, stderr)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), [
            "AAA.ZIP      First in the listing",
            "COLOUR.ZIP   Colour Tool 2.1",
            "             Paints   the screen",
            "LOWER.7Z     Lower case name",
            "               Second line, indented",
            "MMM.ZIP      Middle",
            "             its second line",
            "NESTED.ZIP   Zip archive",
            "OLD.ARC      Arc archive text",
            "README.TXT   Text file",
            "SDI.LZH      From DESC.SDI",
            "TWELVE.ARJ   Line 1 of twelve",
        ] + ["             Line %d of twelve" % i for i in range(2, 11)] + [
            "ZZZ.ZIP      Last",
        ])
        lines = transcript.split("\n")
        self.assertIn("C:\\FILES\\NEW\\TWELVE.ARJ: FILE_ID.DIZ holds 12 lines; the first 10 are taken.", lines)
        self.assertIn("> (automatic mode: described from FILE_ID.DIZ)", lines)
        self.assertIn("> (automatic mode: described from DESC.SDI)", lines)
        self.assertIn("> (automatic mode: described from KESTAL.FDS)", lines)
        self.assertIn("File name not in FILES.BBS:  PLAIN.LZH", lines)
        # Only the types that Kestal does not read themselves are unpacked.
        commands = [line for line in lines if line.startswith("Command: ")]
        self.assertEqual(commands, ["Command: arc x '%s'" % b.path(AREA + "/OLD.ARC"),
                                    "Command: arj x -y '%s'" % b.path(AREA + "/TWELVE.ARJ")])
        self.assertIn("C:\\FILES\\NEW: 7 files described, listing rewritten, listing sorted", transcript)
        self.assert_nothing_else_written(before)

    def test_without_a_conversion_table_arj_and_arc_give_nothing(self):
        b = self.board
        os.unlink(b.path("BBS/KESTAL.CNV"))
        b.write("BBS/KESTAL.FDS", crlf("*.*  Some file"))
        names = ("TWELVE.ARJ", "OLD.ARC", "SDI.LZH")
        before = self.make_archives({n: ARCHIVES[n] for n in names})
        b.write(AREA + "/FILES.BBS", b"")

        transcript, status, stderr = b.run_piped("/L", "/A", "--diz")

        self.assertEqual(status, 0, stderr)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"),
                         ["OLD.ARC      Some file", "SDI.LZH      From DESC.SDI", "TWELVE.ARJ   Some file"])
        self.assertNotIn("Calling archive program.", transcript)
        self.assertNotIn("gives no description", transcript)
        self.assertEqual(self.area_files(), before)


class DizAtTheConsole(DizBoardTest):

    def test_the_description_is_offered_and_enter_takes_it(self):
        b = self.board
        files = {
            "ALPHA.ZIP": (["zip", "-q"], {"FILE_ID.DIZ": b"Alpha tool\r\n  second line\r\n", "A.EXE": b"MZ"}),
            "BETA.ZIP": (["zip", "-q"], {"FILE_ID.DIZ": b"Beta as packed\r\n", "B.EXE": b"MZ"}),
        }
        before = self.make_archives(files)
        b.write(AREA + "/GAMMA.TXT", b"no archive\r\n")
        b.write(AREA + "/FILES.BBS", b"")

        term = Terminal(b, "/L", "/N", "--diz")
        self.addCleanup(term.close)
        term.wait_for("File name not in FILES.BBS:  ALPHA.ZIP")
        row, _ = term.wait_for("From FILE_ID.DIZ (Enter takes it, a description typed replaces it):")
        rows = term.rows()
        self.assertEqual(rows[row:row + 2], ["ALPHA.ZIP    Alpha tool", "               second line"])
        self.assertTrue(rows[row + 2].startswith("Description:"), rows)
        self.assertEqual(rows[row + 3].strip(), "^ 30 characters to this mark")
        term.send(b"\r")
        term.wait_for("File name not in FILES.BBS:  BETA.ZIP")
        term.wait_for("BETA.ZIP     Beta as packed")
        term.send(b"Typed over it\r")
        term.wait_for("File name not in FILES.BBS:  GAMMA.TXT")
        self.assertNotIn("From FILE_ID.DIZ", term.text())
        term.send(b"\r")
        self.assertEqual(term.wait_exit(), 0)

        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"),
                         ["ALPHA.ZIP    Alpha tool", "               second line", "BETA.ZIP     Typed over it"])
        self.assertEqual({n: v for n, v in self.area_files().items() if n != "GAMMA.TXT"}, before)


if __name__ == "__main__":
    main()
