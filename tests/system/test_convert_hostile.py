"""End-to-end: /C and --diz with hostile uploads and a hostile board. Archive
members are outside input: names that look like options, folders, hidden
files, links, description files too large; a work directory KSTTMP that is a
link; a listing whose name field is megabytes long."""

import os
import subprocess
import tempfile

from kestal_harness import crlf, main
from test_convert import AREA, HOSTILE, ConvertBoardTest, make_archive, zip_contents

NOT_CONVERTED = "C:\\FILES\\NEW\\%s is not converted: %s."
NO_DESCRIPTION = "C:\\FILES\\NEW\\%s gives no description: %s."


class HostileConvert(ConvertBoardTest):
    TOOLS = ("zip", "unzip", "arj", "7z", "lha")

    def assert_untouched(self, name, before):
        self.assertEqual(self.board.read(AREA + "/" + name), before, name)
        self.assertFalse(self.board.exists(AREA + "/" + name.split(".")[0] + ".ZIP"), name)

    def test_member_names_that_look_like_options_run_nothing(self):
        b = self.board
        # zip would read "-T" as "test the archive" and "-TT..." as the command
        # to test it with, run in the work directory.
        make_archive(b.path(AREA), "EVIL.7Z", ["7z", "a", "-bd", "--"],
                     {"-T": b"", "-TTcd ..; id > PWNED; true": b"", "README.TXT": b"read me\r\n"})
        make_archive(b.path(AREA), "PLAIN.7Z", ["7z", "a", "-bd"], {"README.TXT": b"plain\r\n"})
        before = b.read(AREA + "/EVIL.7Z")
        b.write(AREA + "/FILES.BBS", crlf("EVIL.7Z   An innocent upload", "PLAIN.7Z  A plain one"))

        transcript = self.run_convert()

        self.assertIn(NOT_CONVERTED % ("EVIL.7Z", 'it holds a file whose name begins with "-" (-T)'),
                      transcript.split("\n"))
        for root, dirs, names in os.walk(b.root):
            self.assertNotIn("PWNED", names + dirs, root)
        self.assert_untouched("EVIL.7Z", before)
        self.assertEqual(zip_contents(b.path(AREA + "/PLAIN.ZIP")), {"README.TXT": b"plain\r\n"})
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"),
                         ["EVIL.7Z   An innocent upload", "PLAIN.ZIP A plain one"])
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_folders_and_hidden_files_convert_with_their_tree(self):
        b = self.board
        # Two files of one name in two folders, hidden files at the top and deep
        # down, and a name like an option where it never reaches a command line.
        members = {"a/README.TXT": b"first\r\n", "b/README.TXT": b"second\r\n", "MAIN.EXE": b"MZ" + bytes(300),
                   "a/deep/er/.hidden": b"deep and hidden", ".profile": b"top and hidden", "b/-T": b"dash"}
        make_archive(b.path(AREA), "TWO.7Z", ["7z", "a", "-bd"], members)
        flat = {"a/README.TXT": b"first\r\n", "b/README.TXT": b"second\r\n", "x/y/z/DEEP.TXT": b"deep",
                "MAIN.EXE": b"MZ" + bytes(300)}
        make_archive(b.path(AREA), "DEEP.ARJ", ["arj", "a", "-y"], flat)
        b.write(AREA + "/FILES.BBS", crlf("TWO.7Z    Two readmes", "DEEP.ARJ  Folders"))

        transcript = self.run_convert()

        self.assertNotIn("is not converted", transcript)
        self.assertEqual(zip_contents(b.path(AREA + "/TWO.ZIP")), members)
        self.assertEqual(zip_contents(b.path(AREA + "/DEEP.ZIP")), flat)
        for name in ("TWO.7Z", "DEEP.ARJ"):
            self.assertFalse(b.exists(AREA + "/" + name), name)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), ["DEEP.ZIP  Folders", "TWO.ZIP   Two readmes"])
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_a_link_or_a_pipe_in_a_subfolder_keeps_the_archive(self):
        b = self.board
        # A tar type too, for an archive that holds a FIFO.
        table = b.read("BBS/KESTAL.CNV").replace(b"\n---", b"\n.TAR\n<unused\n>tar xf %\n---")
        b.write("BBS/KESTAL.CNV", table)
        with tempfile.TemporaryDirectory() as work:
            os.makedirs(os.path.join(work, "sub", "deeper"))
            with open(os.path.join(work, "README.TXT"), "wb") as f:
                f.write(b"read me\r\n")
            os.symlink("/etc/passwd", os.path.join(work, "sub", "deeper", "link"))
            subprocess.run(["7z", "a", "-bd", "-snl", b.path(AREA + "/LINKED.7Z"), "README.TXT", "sub"], cwd=work,
                           check=True, stdout=subprocess.DEVNULL)
            os.unlink(os.path.join(work, "sub", "deeper", "link"))
            os.mkfifo(os.path.join(work, "sub", "fifo"))
            subprocess.run(["tar", "cf", b.path(AREA + "/PIPED.TAR"), "README.TXT", "sub"], cwd=work, check=True)
        before = {n: b.read(AREA + "/" + n) for n in ("LINKED.7Z", "PIPED.TAR")}
        b.write(AREA + "/FILES.BBS", crlf("LINKED.7Z  A link inside", "PIPED.TAR  A pipe inside"))

        transcript = self.run_convert()

        lines = transcript.split("\n")
        self.assertIn(NOT_CONVERTED % ("LINKED.7Z", "it holds a symbolic link (sub/deeper/link)"), lines)
        self.assertIn(NOT_CONVERTED % ("PIPED.TAR", "it holds a device, pipe or socket (sub/fifo)"), lines)
        # Read in-process, they are refused before any program runs.
        self.assertNotIn("Calling archive program.", transcript)
        for name, data in before.items():
            self.assert_untouched(name, data)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), ["LINKED.7Z  A link inside", "PIPED.TAR  A pipe inside"])
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_damaged_truncated_and_doubled_archives_keep_their_file_and_entry(self):
        b = self.board
        big = bytes((i * 7919 + (i >> 5)) % 251 for i in range(248894))
        make_archive(b.path(AREA), "GOOD.LZH", ["lha", "a"], {"BIG.DAT": big, "SMALL.TXT": b"small\r\n" * 80})
        good = b.read(AREA + "/GOOD.LZH")
        os.unlink(b.path(AREA + "/GOOD.LZH"))
        damaged = bytearray(good)
        for i in range(2000, 2016):
            damaged[i] ^= 0x55
        b.write(AREA + "/DAMAGED.LZH", bytes(damaged))
        b.write(AREA + "/CUT.LZH", good[:len(good) // 3])
        # Two members of one name: one would overwrite the other on unpacking.
        make_archive(b.path(AREA), "ONE.LZH", ["lha", "a"], {"README.TXT": b"first\r\n"})
        make_archive(b.path(AREA), "TWO.LZH", ["lha", "a"], {"README.TXT": b"second\r\n"})
        one, two = b.read(AREA + "/ONE.LZH"), b.read(AREA + "/TWO.LZH")
        os.unlink(b.path(AREA + "/ONE.LZH"))
        os.unlink(b.path(AREA + "/TWO.LZH"))
        b.write(AREA + "/TWICE.LZH", one[:-1] + two)  # the end mark of the first one dropped
        names = ("DAMAGED.LZH", "CUT.LZH", "TWICE.LZH")
        before = {n: b.read(AREA + "/" + n) for n in names}
        listing = ["%-12s %s" % (n, "an upload") for n in names]
        b.write(AREA + "/FILES.BBS", crlf(*listing))

        transcript = self.run_convert()

        lines = transcript.split("\n")
        for name in ("DAMAGED.LZH", "CUT.LZH"):
            prefix = NOT_CONVERTED % (name, "it is damaged (BIG.DAT: ")
            self.assertTrue(any(line.startswith(prefix[:-1]) for line in lines), (name, transcript[-3000:]))
        self.assertIn(NOT_CONVERTED % ("TWICE.LZH", "it holds two members named README.TXT"), lines)
        for name, data in before.items():
            self.assert_untouched(name, data)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), sorted(listing))
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_work_directory_that_is_a_link_is_never_followed(self):
        b = self.board
        precious = {"LETTER.TXT": b"dear sysop\r\n", "BOARD.DAT": bytes(range(256))}
        for name, data in precious.items():
            b.write("PRECIOUS/" + name, data)
        os.symlink(b.path("PRECIOUS"), b.path("BBS/KSTTMP"))
        make_archive(b.path(AREA), "FOO.ARJ", ["arj", "a", "-y"], {"FOO.TXT": b"foo\r\n"})
        before = b.read(AREA + "/FOO.ARJ")
        b.write(AREA + "/FILES.BBS", crlf("FOO.ARJ   Foo"))

        transcript = self.run_convert()

        self.assertIn("Archives in C:\\FILES\\NEW are not converted: the work directory KSTTMP is a symbolic "
                      "link, not a directory.", transcript.split("\n"))
        self.assertNotIn("Calling archive program.", transcript)
        self.assertEqual({n: b.read("PRECIOUS/" + n) for n in precious}, precious)
        self.assertTrue(os.path.islink(b.path("BBS/KSTTMP")))
        self.assert_untouched("FOO.ARJ", before)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), ["FOO.ARJ   Foo"])

    def test_a_ten_megabyte_name_field_is_shown_cut(self):
        b = self.board
        huge = "N" * (10 * 1024 * 1024) + ".ARJ"
        long_file = "L" * 200 + ".TXT"
        b.write(AREA + "/" + long_file, b"long name\r\n")
        b.write(AREA + "/FILES.BBS", crlf(huge, "HERE.TXT  here"))
        b.write(AREA + "/HERE.TXT", b"here\r\n")

        transcript = self.run_convert()

        shown = "N" * 77 + "..."
        lines = transcript.split("\n")
        self.assertLess(len(transcript), 64 * 1024)
        self.assertIn(shown + " does not exist in C:\\FILES\\NEW", lines)
        self.assertIn(shown + " is not converted: the file is not in C:\\FILES\\NEW.", lines)
        self.assertIn("File name not in FILES.BBS:  " + "L" * 77 + "...", lines)
        # The listing keeps the line whole.
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), ["HERE.TXT  here", huge])


class HostileDiz(ConvertBoardTest):
    """--diz with /A: every upload refused for its description goes on to the
    pattern table, and nothing but the work directory is ever written."""

    TOOLS = ("zip", "arj", "7z", "lha")

    def setUp(self):
        super().setUp()
        self.board.write("BBS/KESTAL.FDS", crlf("*.*  From the pattern table"))
        self.board.write(AREA + "/FILES.BBS", b"")

    def run_diz(self):
        transcript, status, stderr = self.board.run_piped("/L", "/A", "--diz")
        self.assertEqual(status, 0, stderr)
        return transcript

    def area_files(self):
        area = self.board.path(AREA)
        return {n: self.board.read(AREA + "/" + n) for n in os.listdir(area) if n not in ("FILES.BBS", "FILES.BAK")}

    def test_links_large_files_and_damage_give_no_description(self):
        b = self.board
        with tempfile.TemporaryDirectory() as work:
            os.symlink("/etc/passwd", os.path.join(work, "FILE_ID.DIZ"))
            with open(os.path.join(work, "LINK.TXT"), "wb") as f:
                f.write(b"a link beside me\r\n")
            subprocess.run(["zip", "-q", "-y", b.path(AREA + "/LINK.ZIP"), "FILE_ID.DIZ", "LINK.TXT"], cwd=work,
                           check=True)
        make_archive(b.path(AREA), "BIG.ZIP", ["zip", "-q"], {"FILE_ID.DIZ": b"Too much\r\n" * 7000})
        make_archive(b.path(AREA), "EXACT.7Z", ["7z", "a", "-bd"], {"FILE_ID.DIZ": b"x" * 65534 + b"\r\n"})
        # The description file after a member that the cut takes away.
        big = bytes((i * 7919 + (i >> 5)) % 251 for i in range(248894))
        make_archive(b.path(AREA), "GOOD.LZH", ["lha", "a"], {"BIG.DAT": big, "FILE_ID.DIZ": b"Never read\r\n"})
        good = b.read(AREA + "/GOOD.LZH")
        os.unlink(b.path(AREA + "/GOOD.LZH"))
        b.write(AREA + "/CUT.LZH", good[:len(good) // 3])
        b.write(AREA + "/BROKEN.ARJ", b"this is no archive\r\n")
        before = self.area_files()

        transcript = self.run_diz()

        lines = transcript.split("\n")
        self.assertIn(NO_DESCRIPTION % ("LINK.ZIP", "its FILE_ID.DIZ is a symbolic link"), lines)
        self.assertIn(NO_DESCRIPTION % ("BIG.ZIP", "its FILE_ID.DIZ holds more than 65536 bytes"), lines)
        prefix = NO_DESCRIPTION % ("CUT.LZH", "it is damaged (")
        self.assertTrue(any(line.startswith(prefix[:-1]) for line in lines), transcript[-3000:])
        prefix = NO_DESCRIPTION % ("BROKEN.ARJ", "the archive program could not extract it (exit status")
        self.assertTrue(any(line.startswith(prefix[:-1]) for line in lines), transcript[-3000:])
        # The refused go on to the pattern table; 64 KB exactly is taken.
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), [
            "BIG.ZIP      From the pattern table",
            "BROKEN.ARJ   From the pattern table",
            "CUT.LZH      From the pattern table",
            "EXACT.7Z     " + "x" * 256,
            "LINK.ZIP     From the pattern table",
        ])
        self.assertIn("C:\\FILES\\NEW\\EXACT.7Z: 1 line of FILE_ID.DIZ cut to 256 characters.", lines)
        self.assertEqual(self.area_files(), before)
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_hostile_names_and_members_run_nothing_but_the_archiver(self):
        b = self.board
        diz = {"FILE_ID.DIZ": b"Odd name, plain text\r\n"}
        for name in HOSTILE:
            make_archive(b.path(AREA), name, ["arj", "a", "-y"], dict(diz, **{"INSIDE.TXT": b"inside\r\n"}))
        # Read in-process: names like options never reach a command line.
        make_archive(b.path(AREA), "EVIL.7Z", ["7z", "a", "-bd", "--"],
                     {"-T": b"", "-TTcd ..; id > PWNED; true": b"", "FILE_ID.DIZ": b"Evil but described\r\n"})
        # Unpacked by arj with its folders: a description file below the top is not the archive's.
        make_archive(b.path(AREA), "DEEP.ARJ", ["arj", "a", "-y"], {"x/y/FILE_ID.DIZ": b"Deep\r\n", "x/DEEP.TXT": b"deep"})
        before = self.area_files()

        transcript = self.run_diz()

        for root, dirs, names in os.walk(b.root):
            for n in names + dirs:
                self.assertNotIn(n, ("PWNED", "PWNED2", "PWNED3"), root)
        self.assertNotIn("Command: 7z", transcript)
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), sorted(
            ["%-12s Odd name, plain text" % n for n in HOSTILE] + ["DEEP.ARJ     From the pattern table", "EVIL.7Z      Evil but described"]))
        self.assertEqual(self.area_files(), before)
        self.assertFalse(b.exists("BBS/KSTTMP"))

    def test_a_work_directory_that_is_a_link_is_never_followed(self):
        b = self.board
        precious = {"LETTER.TXT": b"dear sysop\r\n"}
        for name, data in precious.items():
            b.write("PRECIOUS/" + name, data)
        os.symlink(b.path("PRECIOUS"), b.path("BBS/KSTTMP"))
        make_archive(b.path(AREA), "FOO.ARJ", ["arj", "a", "-y"], {"FILE_ID.DIZ": b"Foo\r\n"})
        before = self.area_files()

        transcript = self.run_diz()

        self.assertIn(NO_DESCRIPTION % ("FOO.ARJ", "the work directory KSTTMP is a symbolic link, not a directory"),
                      transcript.split("\n"))
        self.assertNotIn("Calling archive program.", transcript)
        self.assertEqual({n: b.read("PRECIOUS/" + n) for n in precious}, precious)
        self.assertTrue(os.path.islink(b.path("BBS/KSTTMP")))
        self.assertEqual(b.listing_lines(AREA + "/FILES.BBS"), ["FOO.ARJ      From the pattern table"])
        self.assertEqual(self.area_files(), before)


if __name__ == "__main__":
    main()
