#include "convert/conversion_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <archive.h>
#include <archive_entry.h>

#include "convert/archive_program.h"
#include "host/archive_reader.h"
#include "host/command_runner.h"
#include "host/recording_file_system.h"
#include "host/run_end.h"
#include "support/fake_operator.h"
#include "support/temp_board.h"

namespace kestal {
namespace {

namespace stdfs = std::filesystem;

// Splits a command line the way the shell would for the plain words and single
// quotes that the conversion produces ('it'\''s' included).
std::vector<std::string> ShellWords(const std::string& command) {
  // Pieces that touch are joined into one word until an unquoted blank. For 'it'\''s' the first
  // quotes give it, the backslash gives the apostrophe and the last quotes give s, which makes the
  // single word it's.
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (c == '\'') {
      // An unmatched quote runs to the end, as far as these tests care.
      size_t end = command.find('\'', i + 1);
      if (end == std::string::npos) end = command.size();
      word += command.substr(i + 1, end - i - 1);
      // Continues at the closing quote, which the loop's own step then passes over.
      i = end;
      // Marks a word even when nothing stood between the quotes, so that '' counts as an empty
      // argument and is not lost.
      inWord = true;
    } else if (c == '\\' && i + 1 < command.size()) {
      word += command[++i];
      inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// A file that cannot be opened reads as an empty string, so a missing archive looks like one
// without members.
std::string ReadHost(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A stand-in archiver. An archive to unpack is a text file of member lines:
// "name=content" a file (the name may hold folders), "name->target" a
// symbolic link, "name|" a FIFO; "unpack PATH" makes its members in the
// current directory. "pack PATH" writes a tar archive of everything under the
// current directory, folders and hidden files included (nothing when there is
// no file, as a real archiver refuses an empty archive), which the conversion
// can read back and compare.
void PackTree(const std::string& target, const stdfs::path& top, bool recurse = true) {
  std::vector<stdfs::path> paths;
  for (auto it = stdfs::recursive_directory_iterator(top); it != stdfs::recursive_directory_iterator(); ++it) {
    // Without recursion a folder is neither entered nor added, which gives an archive of the
    // top-level files alone.
    if (!recurse && it->is_directory()) it.disable_recursion_pending();
    if (!recurse && it->is_directory()) continue;
    paths.push_back(it->path());
  }
  if (std::none_of(paths.begin(), paths.end(), [](const stdfs::path& p) { return stdfs::is_regular_file(p); })) return;
  // The order in which a directory is walked is unspecified. Sorting makes the packed archive, and
  // so the text that Packed returns, the same on each run.
  std::sort(paths.begin(), paths.end());
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, target.c_str()), ARCHIVE_OK);
  for (const stdfs::path& path : paths) {
    struct archive_entry* entry = archive_entry_new();
    // Names are relative to the directory being packed; otherwise the path of the work directory
    // would end up in the archive.
    archive_entry_set_pathname(entry, stdfs::relative(path, top).c_str());
    archive_entry_set_perm(entry, 0644);
    std::string data;
    if (stdfs::is_directory(stdfs::symlink_status(path))) {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else {
      data = ReadHost(path);
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
    }
    archive_write_header(a, entry);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Behaves as an archive program started by the run: it reads the archive from the path it is given
// and unpacks into, or packs from, the process's current directory.
void FakeArchiver(const std::string& command) {
  std::vector<std::string> words = ShellWords(command);
  // A path that the quoting failed to hold together would split into more words and stop here.
  ASSERT_EQ(words.size(), 2u) << command;
  stdfs::path here = stdfs::current_path();
  if (words[0] == "unpack") {
    std::istringstream lines(ReadHost(words[1]));
    std::string line;
    while (std::getline(lines, line)) {
      size_t eq = line.find('=');
      size_t arrow = line.find("->");
      // The arrow counts only when it comes before any "=". "LINK->/a=b" is a link, while "A=x->y"
      // is a file with the content x->y.
      if (arrow != std::string::npos && arrow < eq) {
        stdfs::path link = here / line.substr(0, arrow);
        stdfs::create_directories(link.parent_path());
        stdfs::create_symlink(line.substr(arrow + 2), link);
      } else if (!line.empty() && line.back() == '|') {
        stdfs::path fifo = here / line.substr(0, line.size() - 1);
        stdfs::create_directories(fifo.parent_path());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
      } else if (eq != std::string::npos) {
        // A line that has none of the marks is ignored, so an archive of ordinary text unpacks to
        // nothing and still counts as a command that ran.
        stdfs::path target = here / line.substr(0, eq);
        stdfs::create_directories(target.parent_path());
        // getline has removed the line end, so the content is exactly the text after "=", with no
        // newline.
        std::ofstream(target, std::ios::binary) << line.substr(eq + 1);
      }
    }
  } else if (words[0] == "pack") {
    PackTree(words[1], here);
  } else {
    FAIL() << "unexpected command " << command;
  }
}

// What a packed archive holds, as the lines an archive to unpack would have:
// "name=content" for each file, in order.
std::string Packed(const std::string& hostPath) {
  // Reads the new archive with the program's own reader. A file that is missing or unreadable
  // gives a text that no expected member list equals, so the comparison fails and shows why.
  ArchiveReader::Opened opened;
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::Open(hostPath, &opened);
  if (opened != ArchiveReader::Opened::kOk) return "<not an archive>";
  std::string text;
  ArchiveMember member;
  while (reader->Next(&member)) {
    // Folders are in the archive too but are left out here, so the expected texts name files only.
    if (member.kind != MemberKind::kFile) continue;
    std::string data;
    reader->ReadData([&](std::string_view bytes) { data.append(bytes); });
    text += member.path + "=" + data + "\n";
  }
  return text;
}

// The create template adds the extension itself, so it is given the archive's path without one.
// The entry .lzh is in lower case on purpose, as the tests check that extensions are compared with
// their case.
ConversionTable FakeTable() {
  ConversionTable table;
  table.standardExtension = ".ZIP";
  table.conversionEntries = {
      {".ZIP", "pack %.ZIP", "unpack %"},
      {".ARJ", "unused", "unpack %"},
      {".lzh", "unused", "unpack %"},
  };
  table.entryCount = 3;
  // Names the standard type by its position counted from 1: .ZIP is the first entry.
  table.standardEntry = 1;
  return table;
}

// Uses the host file system on a real temporary board, so the commands, the work directory and the
// archives are real files. The current directory is set to C:\BBS, where KSTTMP is made, and
// TearDown puts the earlier one back.
class ConversionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    startDir_ = stdfs::current_path();
    board_.MakeDir("BBS");
    board_.MakeDir("FILES");
    ASSERT_TRUE(fs_->ChangeDirectory("C:\\BBS"));
    op_.onCommand = FakeArchiver;
  }
  void TearDown() override { stdfs::current_path(startDir_); }

  ListingContext Context() { return ListingContext{*fs_, dos_, op_, {}, "C:\\BBS", "", {}}; }

  // Runs the conversion of C:\FILES over a listing of `lines`, then finishes it
  // as after a successful write-back.
  ListingTable Convert(const std::vector<std::string>& lines, const ConversionTable& table = FakeTable()) {
    ListingTable listing;
    for (const std::string& l : lines) listing.Append(l);
    // Cleared once the lines are in, so that the flag tells afterwards whether the conversion
    // changed the listing.
    listing.modified = false;
    ListingContext ctx = Context();
    AreaConversions conversions(ctx);
    ConvertArea(ctx, table, area_, listing, conversions);
    // Stands for a listing that was written, so the old archives are deleted here and not in
    // ConvertArea.
    conversions.Finish(true);
    return listing;
  }

  std::string Host(const std::string& relative) { return board_.Host(relative); }
  std::string PackedAt(const std::string& relative) { return Packed(Host(relative)); }
  std::string ExtractCommand(const std::string& name) { return "unpack " + QuoteForShell(Host("FILES/" + name)); }
  // Only the stem is quoted and the template's .ZIP follows the closing quote, as in
  // 'path/FOO'.ZIP. The shell joins the two into one argument.
  std::string CreateCommand(const std::string& stem) { return "pack " + QuoteForShell(Host("FILES/" + stem)) + ".ZIP"; }

  testing::TempBoard board_;
  std::unique_ptr<FileSystem> fs_ = MakeHostFileSystem(board_.env());
  DosServices dos_{*fs_};
  testing::FakeOperator op_;
  FileArea area_{"C:\\FILES", "Files", 0, false};
  stdfs::path startDir_;
};

// Four entries show which archives are chosen: a known type, the standard type itself, an
// extension spelled as in the table and the same one in another case. Only the first and third are
// converted, each by an extract command followed by a create command.
TEST_F(ConversionRun, RepacksKnownTypesAndRenamesTheirEntries) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\nB.TXT=beta\n");
  board_.Write("FILES/QUX.ZIP", "Q.TXT=q\n");
  board_.Write("FILES/low.lzh", "L.TXT=l\n");
  board_.Write("FILES/UP.LZH", "U.TXT=u\n");
  ListingTable listing = Convert({
      "FOO.ARJ    Foo tools, version 2",
      "QUX.ZIP    Already the standard type",
      "low.lzh    Lower-case extension, as the table has it",
      "UP.LZH     Upper-case extension, not in the table",
  });

  EXPECT_EQ(op_.headings, std::vector<std::string>{"Checking for archives to convert in C:\\FILES"});
  EXPECT_EQ(op_.commands, (std::vector<std::string>{ExtractCommand("FOO.ARJ"), CreateCommand("FOO"),
                                                    ExtractCommand("low.lzh"), CreateCommand("low")}));
  // Each command is shown as it is run.
  auto shown = std::find(op_.lines.begin(), op_.lines.end(), "Calling archive program.");
  // An ASSERT, because the lines before and after this position are read next.
  ASSERT_NE(shown, op_.lines.end());
  EXPECT_EQ(*(shown - 1), "");
  EXPECT_EQ(*(shown + 1), "Command: " + ExtractCommand("FOO.ARJ"));

  EXPECT_EQ(PackedAt("FILES/FOO.ZIP"), "A.TXT=alpha\nB.TXT=beta\n");
  EXPECT_FALSE(board_.Exists("FILES/FOO.ARJ"));
  EXPECT_EQ(PackedAt("FILES/low.ZIP"), "L.TXT=l\n");
  EXPECT_EQ(board_.Read("FILES/QUX.ZIP"), "Q.TXT=q\n");
  // The table has .lzh, so UP.LZH is of an unknown type: its file and its entry stay as they are,
  // without a warning.
  EXPECT_TRUE(board_.Exists("FILES/UP.LZH"));
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));

  EXPECT_TRUE(listing.modified);
  EXPECT_EQ(listing.entries[0].text, "FOO.ZIP    Foo tools, version 2");
  EXPECT_EQ(listing.entries[0].NameField(), "FOO.ZIP");
  EXPECT_EQ(listing.entries[1].text, "QUX.ZIP    Already the standard type");
  EXPECT_EQ(listing.entries[2].text, "low.ZIP    Lower-case extension, as the table has it");
  EXPECT_EQ(listing.entries[3].text, "UP.LZH     Upper-case extension, not in the table");
  EXPECT_TRUE(op_.warnings.empty());
}

// The new extension is one character longer than .7Z, and the blanks after the name take up the
// difference where they can.
TEST_F(ConversionRun, ShorterExtensionsMatchAndKeepTheDescriptionColumn) {
  ConversionTable table = FakeTable();
  table.conversionEntries.push_back({".7Z", "unused", "unpack %"});
  // The count is separate from the vector and has to follow the added entry.
  table.entryCount = 4;
  board_.Write("FILES/ZOT.7Z", "Z.TXT=z\n");
  board_.Write("FILES/TIGHT.7Z", "T.TXT=t\n");
  board_.Write("FILES/A.7Z", "A.TXT=a\n");
  ListingTable listing = Convert({"ZOT.7Z       Seven", "TIGHT.7Z Tight", "NOT7Z", "A.7Z     One letter"}, table);
  // The six characters of ZOT.7Z and seven blanks put the description at offset 13; the seven of
  // ZOT.ZIP and six blanks put it there again.
  EXPECT_EQ(listing.entries[0].text, "ZOT.ZIP      Seven");
  EXPECT_EQ(listing.entries[0].NameField(), "ZOT.ZIP");
  // There was a single blank and one has to remain between name and description, so here the
  // description moves by one column.
  EXPECT_EQ(listing.entries[1].text, "TIGHT.ZIP Tight");
  // The text ends in 7Z but has no dot, so it has no extension to match.
  EXPECT_EQ(listing.entries[2].text, "NOT7Z");
  // A valid 8.3 name whose stem is one letter.
  EXPECT_EQ(listing.entries[3].text, "A.ZIP    One letter");
  EXPECT_EQ(PackedAt("FILES/A.ZIP"), "A.TXT=a\n");
  EXPECT_EQ(PackedAt("FILES/ZOT.ZIP"), "Z.TXT=z\n");
}

// Earlier percent signs belong to the command and stay as written: in "zip -9 100% %.ZIP *" the
// one after 100 is kept and the one before .ZIP gives way to the path. A template without a marker
// comes back unchanged.
TEST_F(ConversionRun, OnlyTheLastMarkerIsReplaced) {
  struct Case {
    std::string templateText, inserted, command;
  } cases[] = {
      {"unpack %", "'p'", "unpack 'p'"},
      {"zip -9 100% %.ZIP *", "'p'", "zip -9 100% 'p'.ZIP *"},
      {"%a%b%", "X", "%a%bX"},
      {"no marker", "X", "no marker"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildCommand(c.templateText, c.inserted), c.command) << c.templateText;
}

TEST_F(ConversionRun, ShellMetacharactersInNamesReachTheArchiverAsOneArgument) {
  // Each name would make a shell run something, redirect or end a quoted word if it reached the
  // command line unquoted.
  const std::vector<std::string> names = {"A;touch${IFS}PWNED;.ARJ", "$(touch${IFS}X)`y`.ARJ", "IT'S&|<>\"#.ARJ"};
  std::vector<std::string> lines;
  for (const std::string& n : names) {
    board_.Write("FILES/" + n, "F.TXT=" + n + "\n");
    lines.push_back(n + " odd name");
  }
  std::vector<std::string> seen;
  op_.onCommand = [&](const std::string& command) {
    std::vector<std::string> words = ShellWords(command);
    ASSERT_EQ(words.size(), 2u) << command;
    seen.push_back(words[1]);
    FakeArchiver(command);
  };
  ListingTable listing = Convert(lines);
  ASSERT_EQ(seen.size(), 2 * names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Two commands are seen for each name, so archive i has its extract command at 2i and its
    // create command at 2i + 1.
    EXPECT_EQ(seen[2 * i], Host("FILES/" + names[i]));
    // The last four characters, .ARJ, are replaced and the rest of the name has to come through
    // untouched.
    EXPECT_EQ(seen[2 * i + 1], Host("FILES/" + names[i].substr(0, names[i].size() - 4) + ".ZIP"));
    EXPECT_EQ(listing.entries[i].NameField(), names[i].substr(0, names[i].size() - 4) + ".ZIP");
  }
}

// The names point to the parent directory, to a subfolder and to another drive, and the last has
// nothing before its extension. None of these files exists, yet the reason shown is the name
// itself, so names are judged before the file is looked for.
TEST_F(ConversionRun, NamesThatLeaveTheAreaRunNothing) {
  for (const char* line : {"..\\OUT.ARJ x", "SUB/IN.ARJ x", "C:OTHER.ARJ x", ".ARJ x"}) {
    SCOPED_TRACE(line);
    op_.lines.clear();
    ListingTable listing = Convert({line});
    EXPECT_TRUE(op_.commands.empty());
    EXPECT_FALSE(listing.modified);
    std::string name(listing.entries[0].NameField());
    EXPECT_TRUE(op_.Showed(name + " is not converted: it is not a file name of this area."));
  }
}

TEST_F(ConversionRun, LeftoversOfAnOlderRunAreClearedAwayAndNeverPacked) {
  board_.Write("BBS/KSTTMP/LEFTOVER.TXT", "from a broken run");
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  ListingContext ctx = Context();
  RemoveLeftoverConversions(ctx);
  EXPECT_TRUE(op_.Showed("The work directory KSTTMP that a stopped run left is removed."));
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));

  // This time nothing clears the directory before the conversion. The new archive holds only what
  // was unpacked from FOO.ARJ, so the packing happened apart from the old file, and the old file
  // is still there afterwards.
  board_.Write("BBS/KSTTMP/LEFTOVER.TXT", "from a broken run");
  Convert({"FOO.ARJ x"});
  EXPECT_EQ(PackedAt("FILES/FOO.ZIP"), "A.TXT=alpha\n");
  EXPECT_EQ(board_.Read("BBS/KSTTMP/LEFTOVER.TXT"), "from a broken run");
}

TEST_F(ConversionRun, ExistingFileUnderTheNewNameIsLeftAlone) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  // The name differs from FOO.ZIP in case only. On a DOS path the two are the same file, so it has
  // to count as taken even where the host tells them apart.
  board_.Write("FILES/foo.zip", "someone else's archive");
  ListingTable listing = Convert({"FOO.ARJ x"});
  // The new name is checked before the first command runs, so nothing is unpacked in vain and the
  // other archive cannot be overwritten.
  EXPECT_TRUE(op_.commands.empty());
  EXPECT_TRUE(op_.Showed("FOO.ARJ is not converted: FOO.ZIP already exists."));
  EXPECT_EQ(board_.Read("FILES/foo.zip"), "someone else's archive");
  EXPECT_TRUE(board_.Exists("FILES/FOO.ARJ"));
  EXPECT_FALSE(listing.modified);
}

TEST_F(ConversionRun, FailedExtractKeepsArchiveAndEntry) {
  // The text has no member line, so the extract command succeeds and leaves an empty directory.
  // The exit status cannot show this; the lack of files does.
  board_.Write("FILES/BAD.ARJ", "not an archive at all");
  ListingTable listing = Convert({"BAD.ARJ broken"});
  // The stand-in unpacks nothing from it and says nothing of it.
  EXPECT_EQ(op_.commands, std::vector<std::string>{ExtractCommand("BAD.ARJ")});
  EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\FILES\\BAD.ARJ is not converted: it holds no files."});
  EXPECT_EQ(board_.Read("FILES/BAD.ARJ"), "not an archive at all");
  EXPECT_FALSE(board_.Exists("FILES/BAD.ZIP"));
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
  EXPECT_EQ(listing.entries[0].text, "BAD.ARJ broken");
  EXPECT_FALSE(listing.modified);
}

TEST_F(ConversionRun, ExtractThatFailsPartWayIsNotRepacked) {
  // A damaged archive: the archiver gets some files out, then gives up.
  board_.Write("FILES/PART.ARJ", "A.TXT=alpha\nB.TXT=beta\n");
  op_.commandStatus = [](const std::string& command) { return command.rfind("unpack", 0) == 0 ? 2 : 0; };
  ListingTable listing = Convert({"PART.ARJ three files"});
  // No create command follows, as the original must not be replaced by what a failed extraction
  // happened to leave.
  EXPECT_EQ(op_.commands, std::vector<std::string>{ExtractCommand("PART.ARJ")});
  EXPECT_TRUE(board_.Exists("FILES/PART.ARJ"));
  EXPECT_FALSE(board_.Exists("FILES/PART.ZIP"));
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
  EXPECT_EQ(listing.entries[0].text, "PART.ARJ three files");
  ASSERT_EQ(op_.warnings.size(), 1u);
  EXPECT_EQ(op_.warnings[0], "The archive program could not extract C:\\FILES\\PART.ARJ (exit status 2); it is kept as it is.");
}

// Each archive holds a harmless file beside the refused member, and some have that member in a
// folder. One such member anywhere keeps the whole archive from being repacked. A name that begins
// with "-" could be taken for an option by an archive program that is given the file names.
TEST_F(ConversionRun, MembersThatAreNotPlainFilesKeepTheArchive) {
  struct Case {
    std::string members, reason;
  } cases[] = {
      {"-T=t\nREADME.TXT=r\n", "it holds a file whose name begins with \"-\" (-T)"},
      {"-DIR/IN.TXT=i\nREADME.TXT=r\n", "it holds a file whose name begins with \"-\" (-DIR)"},
      {"LINK->/etc/passwd\nREADME.TXT=r\n", "it holds a symbolic link (LINK)"},
      {"SUB/DEEP/LINK->/etc/passwd\nREADME.TXT=r\n", "it holds a symbolic link (SUB/DEEP/LINK)"},
      {"PIPE|\nREADME.TXT=r\n", "it holds a device, pipe or socket (PIPE)"},
      {"SUB/PIPE|\nREADME.TXT=r\n", "it holds a device, pipe or socket (SUB/PIPE)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    op_.commands.clear();
    op_.warnings.clear();
    board_.Write("FILES/DEEP.ARJ", c.members);
    // NEXT.ARJ is not on the disk, so no command is expected for it. It is there to take the run
    // past the refused archive.
    ListingTable listing = Convert({"DEEP.ARJ x", "NEXT.ARJ y"});
    // The work directory goes even though it held links and pipes, and only the extract command
    // was run.
    EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
    EXPECT_EQ(op_.commands, std::vector<std::string>{ExtractCommand("DEEP.ARJ")});
    EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\FILES\\DEEP.ARJ is not converted: " + c.reason + "."});
    EXPECT_EQ(board_.Read("FILES/DEEP.ARJ"), c.members);
    EXPECT_FALSE(board_.Exists("FILES/DEEP.ZIP"));
    EXPECT_EQ(listing.entries[0].text, "DEEP.ARJ x");
  }
}

TEST_F(ConversionRun, FoldersAndHiddenFilesAreRepackedWithTheirTree) {
  // Has two files of the same name in different folders and hidden files at both levels, which a
  // create command that flattens the tree or skips dot files would lose.
  const std::string members = "a/README.TXT=first\nb/README.TXT=second\n.hidden=h\na/deep/.dot=d\nMAIN.EXE=m\n";
  board_.Write("FILES/TREE.ARJ", members);
  ListingTable listing = Convert({"TREE.ARJ x"});
  EXPECT_TRUE(op_.warnings.empty());
  // In the order PackTree sorts them, by character code: the dot comes before capitals, and
  // capitals before small letters.
  EXPECT_EQ(PackedAt("FILES/TREE.ZIP"), ".hidden=h\nMAIN.EXE=m\na/README.TXT=first\na/deep/.dot=d\nb/README.TXT=second\n");
  EXPECT_EQ(listing.entries[0].text, "TREE.ZIP x");
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
}

// The create command reports success, so only a comparison of the new archive with the unpacked
// files can show that the subfolder is missing.
TEST_F(ConversionRun, NewArchiveThatLacksWhatWasUnpackedKeepsTheOriginal) {
  board_.Write("FILES/TREE.ARJ", "TOP.TXT=t\nSUB/INNER.TXT=inner\n");
  op_.onCommand = [](const std::string& command) {
    if (command.rfind("unpack", 0) == 0) return FakeArchiver(command);
    // Packs the top level only: TOP.TXT goes in and SUB/INNER.TXT is left out.
    PackTree(ShellWords(command)[1], stdfs::current_path(), false);  // a create command that does not recurse
  };
  ListingTable listing = Convert({"TREE.ARJ x"});
  EXPECT_EQ(op_.warnings, std::vector<std::string>{
                              "C:\\FILES\\TREE.ARJ is not converted: the new archive C:\\FILES\\TREE.ZIP does not "
                              "hold what was unpacked (SUB/INNER.TXT is missing)."});
  // The incomplete archive is removed, so that its name is free for a later run and the original
  // is the only copy left.
  EXPECT_FALSE(board_.Exists("FILES/TREE.ZIP"));
  EXPECT_TRUE(board_.Exists("FILES/TREE.ARJ"));
  EXPECT_FALSE(listing.modified);
}

// The name holds an escape sequence that would clear a terminal and a bell. In the message the
// control bytes appear as ^[ and ^G, so they are read and not carried out.
TEST_F(ConversionRun, NamesFromArchivesAreShownHarmless) {
  board_.Write("FILES/ODD.ARJ", "-\x1b[2J\x07=x\n");
  Convert({"ODD.ARJ x"});
  EXPECT_EQ(op_.warnings, std::vector<std::string>{
                              "C:\\FILES\\ODD.ARJ is not converted: it holds a file whose name begins with "
                              "\"-\" (-^[[2J^G)."});
}

// A create command can fail by its exit status, or succeed and leave an empty file or none at all.
// Each of these has its own reason, and after each the original is as it was and nothing stays
// under the new name.
TEST_F(ConversionRun, FailedCreateKeepsTheOriginalAndRemovesWhatItLeft) {
  struct Case {
    int status;
    std::string leftover;  // what the create command leaves under the new name
    std::string reason;
  } cases[] = {
      {12, "partial", "the archive program could not create C:\\FILES\\FOO.ZIP (exit status 12)"},
      {0, "", "the archive program made an empty C:\\FILES\\FOO.ZIP"},
      {0, "-", "the archive program made no C:\\FILES\\FOO.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    op_.warnings.clear();
    board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
    op_.onCommand = [&](const std::string& command) {
      if (command.rfind("unpack", 0) == 0) return FakeArchiver(command);
      // "-" stands for no file at all, while an empty string makes a file of no bytes. The two
      // lead to different warnings.
      if (c.leftover != "-") board_.Write("FILES/FOO.ZIP", c.leftover);
    };
    // Looks at the command's first word, so that the extract command succeeds in each case and the
    // failure falls on the create command.
    op_.commandStatus = [&](const std::string& command) { return command.rfind("pack", 0) == 0 ? c.status : 0; };
    ListingTable listing = Convert({"FOO.ARJ x"});
    EXPECT_EQ(op_.warnings, std::vector<std::string>{"C:\\FILES\\FOO.ARJ is not converted: " + c.reason + "."});
    EXPECT_EQ(board_.Read("FILES/FOO.ARJ"), "A.TXT=alpha\n");
    EXPECT_FALSE(board_.Exists("FILES/FOO.ZIP"));
    EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
    EXPECT_FALSE(listing.modified);
  }
}

// Something else may already stand under the name of the work directory. Working through a link
// would put files into, or delete them from, a directory elsewhere, so anything that is not a real
// directory stops the conversion before the first command.
TEST_F(ConversionRun, WorkDirectoryThatIsNoRealDirectoryIsNeverUsed) {
  board_.Write("OTHER/PRECIOUS.TXT", "keep me");
  struct Case {
    std::string kind;
    std::function<void()> make;
  } cases[] = {
      {"a symbolic link", [&] { stdfs::create_directory_symlink(board_.Host("OTHER"), board_.Host("BBS/KSTTMP")); }},
      {"a symbolic link", [&] { stdfs::create_symlink(board_.Host("NOWHERE"), board_.Host("BBS/ksttmp")); }},
      {"a file", [&] { board_.Write("BBS/KSTTMP", "a file"); }},
      {"a device, pipe or socket", [&] { ASSERT_EQ(mkfifo(board_.Host("BBS/KSTTMP").c_str(), 0600), 0); }},
  };
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  board_.Write("FILES/BAR.ARJ", "B.TXT=beta\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    op_.warnings.clear();
    c.make();
    ListingTable listing = Convert({"FOO.ARJ x", "BAR.ARJ y"});
    // Two archives are listed and neither is unpacked: the state of the work directory holds for
    // the whole area.
    EXPECT_TRUE(op_.commands.empty());
    // One line for the area, and its other archives are passed over too.
    EXPECT_EQ(op_.warnings, std::vector<std::string>{"Archives in C:\\FILES are not converted: the work directory "
                                                     "KSTTMP is " + c.kind + ", not a directory."});
    EXPECT_FALSE(listing.modified);
    EXPECT_TRUE(board_.Exists("FILES/FOO.ARJ"));
    // What lies behind the link is as it was.
    EXPECT_EQ(board_.Read("OTHER/PRECIOUS.TXT"), "keep me");
    // Empties the board directory for the next case. Removing a symbolic link takes away the link
    // and leaves its target.
    for (const auto& e : stdfs::directory_iterator(board_.Host("BBS"))) stdfs::remove(e.path());
  }
}

// The listing and the archives must agree at each moment. Both archives of a pair are therefore
// kept until the outcome of the write is known: a failure removes the new ones, a success the old
// ones.
TEST_F(ConversionRun, OldArchivesGoOnlyOnceTheListingIsWritten) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  board_.Write("FILES/BAR.ARJ", "B.TXT=beta\n");
  ListingTable listing;
  listing.Append("FOO.ARJ x");
  listing.Append("BAR.ARJ y");
  ListingContext ctx = Context();
  {
    AreaConversions conversions(ctx);
    ConvertArea(ctx, FakeTable(), area_, listing, conversions);
    ASSERT_EQ(conversions.Archives().size(), 2u);
    // The entry in memory has its new name already, while the listing on the disk still has the
    // old one.
    EXPECT_EQ(listing.entries[0].text, "FOO.ZIP x");
    // Until the listing is written, both archives of each pair are there.
    for (const char* name : {"FOO.ARJ", "FOO.ZIP", "BAR.ARJ", "BAR.ZIP"}) {
      EXPECT_TRUE(board_.Exists(std::string("FILES/") + name)) << name;
    }

    // A listing that could not be written still names the old archives.
    conversions.Finish(false);
    EXPECT_TRUE(board_.Exists("FILES/FOO.ARJ"));
    EXPECT_FALSE(board_.Exists("FILES/FOO.ZIP"));
    EXPECT_FALSE(board_.Exists("FILES/BAR.ZIP"));
    // The first warning is about FOO.ARJ, the archive that was converted first.
    EXPECT_EQ(op_.warnings.front(),
              "C:\\FILES\\FOO.ARJ is kept as it was: the listing could not be written, so FOO.ZIP is removed.");
  }

  // The entries in memory still have the new names after the failed write, so the listing is built
  // again before the second attempt.
  listing.Clear();
  listing.Append("FOO.ARJ x");
  listing.Append("BAR.ARJ y");
  {
    AreaConversions conversions(ctx);
    ConvertArea(ctx, FakeTable(), area_, listing, conversions);
    conversions.Finish(true);
  }
  // The names removed by the first attempt were free again, so the same archives could be
  // converted and their originals deleted.
  EXPECT_FALSE(board_.Exists("FILES/FOO.ARJ"));
  EXPECT_FALSE(board_.Exists("FILES/BAR.ARJ"));
  EXPECT_EQ(PackedAt("FILES/BAR.ZIP"), "B.TXT=beta\n");
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
}

// A dry run: the commands are recorded, not run, and the file system records
// what would change. The archive counts as converted, so that the entry's new
// name and the old archive's deletion are reported; nothing is written.
TEST_F(ConversionRun, CommandsThatAreNotRunCountAsSucceededAndChangeNothing) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  // Nothing is unpacked or packed, so the steps that would examine the files find none. The
  // conversion has to be carried by the status kCommandNotRun alone.
  op_.onCommand = nullptr;
  op_.commandStatus = [](const std::string&) { return kCommandNotRun; };
  RecordingFileSystem recorded(*fs_);
  // Needs a DosServices of its own over the recording file system, because the fixture's dos_
  // works on the disk itself.
  DosServices dos(recorded);
  ListingContext ctx{recorded, dos, op_, {}, "C:\\BBS", "", {}};
  ListingTable listing;
  listing.Append("FOO.ARJ      Foo tools");
  {
    AreaConversions conversions(ctx);
    ConvertArea(ctx, FakeTable(), area_, listing, conversions);
    conversions.Finish(true);
  }
  EXPECT_EQ(op_.commands, (std::vector<std::string>{ExtractCommand("FOO.ARJ"), CreateCommand("FOO")}));
  EXPECT_EQ(listing.entries[0].text, "FOO.ZIP      Foo tools");
  // Counted although no file changed, since this is where a summary of the dry run gets its
  // number.
  EXPECT_EQ(listing.changes.converted, 1);
  EXPECT_NE(std::find(op_.lines.begin(), op_.lines.end(),
                      "Would convert C:\\FILES\\FOO.ARJ to FOO.ZIP, if the archive programs succeed."),
            op_.lines.end());
  EXPECT_TRUE(op_.warnings.empty());
  EXPECT_EQ(board_.Read("FILES/FOO.ARJ"), "A.TXT=alpha\n");
  EXPECT_FALSE(board_.Exists("FILES/FOO.ZIP"));
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
  EXPECT_EQ(stdfs::current_path(), stdfs::path(board_.Host("BBS")));
  // The deletion of the old archive is the one change the file system saw. A new archive would
  // come from a command, and no command was run.
  EXPECT_EQ(recorded.NetChanges(), std::vector<std::string>{"would delete " + Host("FILES/FOO.ARJ")});
}

TEST_F(ConversionRun, AnAreaLeftBeforeItsWriteBackLosesItsNewArchives) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  board_.Write("FILES/BAR.ARJ", "B.TXT=beta\n");
  ListingTable listing;
  listing.Append("FOO.ARJ x");
  listing.Append("BAR.ARJ y");
  ListingContext ctx = Context();
  // The run ends (a stop, a lost caller) as the second archive is being packed.
  op_.onCommand = [&](const std::string& command) {
    // Packs first and throws afterwards, so when the run ends there is a finished FOO.ZIP and also
    // a BAR.ZIP whose conversion was not completed.
    FakeArchiver(command);
    if (command.find("BAR") != std::string::npos && command.rfind("pack", 0) == 0) throw RunEnd{};
  };
  // Finish is never reached. The new archives have to go while the exception leaves the block,
  // because the listing on the disk still names the old ones.
  EXPECT_THROW(
      {
        AreaConversions conversions(ctx);
        ConvertArea(ctx, FakeTable(), area_, listing, conversions);
      },
      RunEnd);
  for (const char* name : {"FOO.ZIP", "BAR.ZIP"}) EXPECT_FALSE(board_.Exists(std::string("FILES/") + name)) << name;
  EXPECT_EQ(board_.Read("FILES/FOO.ARJ"), "A.TXT=alpha\n");
  EXPECT_EQ(board_.Read("FILES/BAR.ARJ"), "B.TXT=beta\n");
  EXPECT_FALSE(board_.Exists("BBS/KSTTMP"));
  // The exception came while a command was running in the work directory, and the current
  // directory is still put back.
  EXPECT_EQ(stdfs::current_path(), stdfs::path(board_.Host("BBS")));
}

TEST_F(ConversionRun, AnArchiveListedTwiceKeepsItsFile) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  // The second entry is not renamed, as FOO.ZIP is already there when it is reached. It still
  // needs FOO.ARJ, so the old archive is kept although its conversion succeeded.
  ListingTable listing = Convert({"FOO.ARJ first", "OTHER.TXT between", "FOO.ARJ again"});
  EXPECT_EQ(listing.entries[0].text, "FOO.ZIP first");
  EXPECT_EQ(listing.entries[2].text, "FOO.ARJ again");
  EXPECT_TRUE(board_.Exists("FILES/FOO.ARJ"));
  EXPECT_TRUE(op_.Showed("C:\\FILES\\FOO.ARJ is kept: another entry of the listing names it."));
}

TEST_F(ConversionRun, MissingArchivesAndLongNamesRunNothing) {
  // 5004 characters in all. The message shows the first 77 and three dots, 80 together, while the
  // entry in the listing keeps its full text.
  const std::string longName = std::string(5000, 'N') + ".ARJ";
  ListingTable listing = Convert({"GONE.ARJ kept dead entry", longName});
  EXPECT_TRUE(op_.commands.empty());
  EXPECT_FALSE(listing.modified);
  EXPECT_TRUE(op_.Showed("GONE.ARJ is not converted: the file is not in C:\\FILES."));
  EXPECT_TRUE(op_.Showed(std::string(77, 'N') + "... is not converted: the file is not in C:\\FILES."));
  EXPECT_EQ(listing.entries[1].text, longName);
}

TEST(ConversionRunHelpers, QuoteSplitterStopsAtAnUnmatchedQuote) {
  // The rest of the text counts as quoted, so the word is still returned and the splitter does not
  // run past the end.
  EXPECT_EQ(ShellWords("unpack 'open"), (std::vector<std::string>{"unpack", "open"}));
}

// Covers lines that look convertible but are not entries, and tables that cannot be used. The
// files do exist, so a missing file cannot be the reason that nothing runs.
TEST_F(ConversionRun, RemovedEntriesAndUnusableTablesRunNothing) {
  board_.Write("FILES/FOO.ARJ", "A.TXT=alpha\n");
  // A file with exactly this name, leading blank included, is there. Should the continuation line
  // be taken for a name, an archive would be found and a command would run.
  board_.Write("FILES/ ALSO FOO.ARJ", "A.TXT=alpha\n");
  ListingTable listing;
  listing.Append("FOO.ARJ gone");
  RemoveEntryWithContinuations(listing, 0);
  listing.Append("BAR.ZIP here");
  listing.Append(" ALSO FOO.ARJ");  // a continuation line, not a name
  listing.modified = false;
  ListingContext ctx = Context();
  AreaConversions conversions(ctx);
  ConvertArea(ctx, FakeTable(), area_, listing, conversions);
  EXPECT_TRUE(op_.commands.empty());
  EXPECT_FALSE(listing.modified);

  ConversionTable faulty = FakeTable();
  // The entries are still complete, so it is the fault alone that keeps the table from being used.
  faulty.fault = "no \"---\" line ends the table";
  op_.lines.clear();
  Convert({"FOO.ARJ x"}, faulty);
  // An empty table has no standard type to convert to.
  Convert({"FOO.ARJ x"}, ConversionTable{});
  EXPECT_TRUE(op_.commands.empty());
  // One heading from each of the two calls and nothing more: an unusable table is not reported
  // again for each archive or area.
  EXPECT_EQ(op_.lines, std::vector<std::string>(2, "Checking for archives to convert in C:\\FILES"));
  EXPECT_TRUE(board_.Exists("FILES/FOO.ARJ"));
}

// The commands run in the work directory, where the relative path UP would lead somewhere else. It
// has to be resolved from the board directory beforehand, and the old archive is found by it again
// when it is deleted.
TEST_F(ConversionRun, RelativeAreaPathResolvesFromTheBoardDirectory) {
  board_.Write("BBS/UP/FOO.ARJ", "A.TXT=alpha\n");
  area_.path = "UP";
  ListingTable listing = Convert({"FOO.ARJ x"});
  EXPECT_EQ(PackedAt("BBS/UP/FOO.ZIP"), "A.TXT=alpha\n");
  EXPECT_FALSE(board_.Exists("BBS/UP/FOO.ARJ"));
  EXPECT_EQ(listing.entries[0].text, "FOO.ZIP x");
}

}  // namespace
}  // namespace kestal
