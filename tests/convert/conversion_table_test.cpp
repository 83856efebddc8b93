/*
 * Feeds small conversion table texts to LoadConversionTable and checks the parsed entries, the
 * fault text and the operator warnings. An in-memory file system supplies the text and a fake
 * operator collects the warnings, so no test touches a disk or runs an archiver. Most tests go
 * through the Load helper, which stores the text under one fixed path and hands back table and
 * warnings together. The last test also looks entries up by file name with ExtractEntryFor, and
 * shows that the same text can be faulty for converting yet usable for extracting.
 */
#include "convert/conversion_table.h"

#include <gtest/gtest.h>

#include <map>

#include "support/fake_operator.h"

namespace kestal {
namespace {

// Only reading matters to the table; everything else answers "no".
class ReadOnlyFiles : public FileSystem {
 public:
  // Maps a path to the whole text of that file. A path that is not in the map makes ReadFile fail,
  // which is how a test gets an unreadable table.
  std::map<std::string, std::string> files;

  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool DirectoryExists(const std::string&) override { return false; }
  ReadResult ReadFile(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return {false, "", "Cannot read " + path + ": No such file or directory"};
    return {true, it->second, ""};
  }
  // Writes through the error pointer unconditionally, so callers must pass a valid one.
  // CreateFileLike forwards here and has the same need.
  std::unique_ptr<FileWriter> CreateFile(const std::string&, std::string* error) override {
    *error = "read only";
    return nullptr;
  }
  std::unique_ptr<FileWriter> CreateFileLike(const std::string& path, const std::string&, std::string* error) override {
    return CreateFile(path, error);
  }
  IoResult Rename(const std::string&, const std::string&) override { return IoResult::Fail("no"); }
  IoResult DeleteFile(const std::string&) override { return IoResult::Fail("no"); }
  IoResult RemoveDirectory(const std::string&) override { return IoResult::Fail("no"); }
  IoResult ChangeDirectory(const std::string&) override { return IoResult::Fail("no"); }
  LockResult LockDirectories(const std::vector<std::string>&, const std::function<void()>&) override { return {}; }
  void RemoveWorkFiles(const std::string&) override {}
  PathResult LinkTarget(const std::string& path) override { return {true, path, ""}; }
  bool IsReadOnly(const std::string&) override { return true; }
  ListResult ListFiles(const std::string&) override { return {}; }
  EntryList ListEntries(const std::string&) override { return {}; }
  std::optional<DirectoryEntry> EntryAt(const std::string&) override { return std::nullopt; }
  IoResult EnterDirectory(const std::string&) override { return IoResult::Fail("no"); }
  IoResult EmptyDirectory(const std::string&) override { return IoResult::Fail("no"); }
  std::string CurrentDirectory() override { return "/"; }
  std::optional<std::string> HostPath(const std::string& path) override { return path; }
};

// Serves both as the key of the fake file and as the prefix expected in the warnings, so the two
// cannot drift apart.
constexpr const char* kPath = "C:\\BBS\\KESTAL.CNV";

// Holds its own copy of the warnings, because the fake operator that collected them is gone once
// Load returns.
struct Loaded {
  ConversionTable table;
  std::vector<std::string> warnings;
};

Loaded Load(const std::string& text, TableUse use = TableUse::kConvert) {
  ReadOnlyFiles fs;
  fs.files[kPath] = text;
  testing::FakeOperator op;
  // Braced initializers are evaluated left to right, so the table is loaded before op.warnings is
  // copied. Swapping the two members of Loaded would copy the list while it is still empty.
  Loaded result{LoadConversionTable(fs, op, std::string(kPath), use), op.warnings};
  return result;
}

// The standard line "ZIP" yields the extension ".ZIP" with the dot added. Each template loses
// exactly its first character, so "-arj a %" becomes "arj a %". Blank and comment lines between
// the standard line and the first entry are skipped, and ".LZH" is not counted because it follows
// the end line.
TEST(ConversionTable, ReadsEntriesAndDropsTemplateMarkers) {
  Loaded l = Load(
      "ZIP\r\n"
      "\r\n"
      "-- comment line\r\n"
      ".ZIP\r\n"
      "<zip -j -q %.ZIP *\r\n"
      ">unzip -q %\r\n"
      ".ARJ\r\n"
      "-arj a %\r\n"
      " arj e -y %\r\n"
      "---\r\n"
      ".LZH\r\n"
      "<lha a %\r\n"
      ">lha x %\r\n");
  EXPECT_TRUE(l.warnings.empty());
  EXPECT_EQ(l.table.fault, "");
  EXPECT_EQ(l.table.standardExtension, ".ZIP");
  // Asserted rather than expected, since the checks below index into the entries.
  ASSERT_EQ(l.table.entryCount, 2);
  ASSERT_EQ(l.table.conversionEntries.size(), 2u);
  // Positions count from 1, so this means conversionEntries[0]. Zero stands for no matching entry.
  EXPECT_EQ(l.table.standardEntry, 1);
  EXPECT_EQ(l.table.conversionEntries[0].extension, ".ZIP");
  EXPECT_EQ(l.table.conversionEntries[0].createCommand, "zip -j -q %.ZIP *");
  EXPECT_EQ(l.table.conversionEntries[0].extractCommand, "unzip -q %");
  // Template lines are taken whatever their first character.
  EXPECT_EQ(l.table.conversionEntries[1].createCommand, "arj a %");
  EXPECT_EQ(l.table.conversionEntries[1].extractCommand, "arj e -y %");
}

// A line that merely begins with "---" is passed over, so the ".arj" entry after it still counts,
// while the text after the bare "---" does not.
TEST(ConversionTable, OnlyTheExactEndLineEndsTheTable) {
  Loaded l = Load(
      "ZIP\n"
      ".ZIP\n<zip %.ZIP *\n>unzip %\n"
      "---x more text\n"
      ".arj\n<arj a %\n>arj e %\n"
      "---\n"
      "never read\n");
  EXPECT_EQ(l.table.fault, "");
  ASSERT_EQ(l.table.entryCount, 2);
  // Extensions stay as written, case included.
  EXPECT_EQ(l.table.conversionEntries[1].extension, ".arj");
  EXPECT_EQ(l.table.standardExtension, ".ZIP");
}

TEST(ConversionTable, LaterEntryOfTheStandardTypeTakesOver) {
  Loaded l = Load(
      "ZIP\n"
      ".ZIP\n<first %.ZIP\n>unzip %\n"
      ".ZIP\n<second %.ZIP\n>unzip %\n"
      "---\n");
  EXPECT_EQ(l.table.fault, "");
  EXPECT_EQ(l.table.standardEntry, 2);
}

TEST(ConversionTable, MoreThanTenEntriesAreAllKept) {
  std::string text = "ZIP\n.ZIP\n<zip %.ZIP *\n>unzip %\n";
  // Adds ".A10" to ".A23", which makes 15 entries together with ".ZIP".
  for (int i = 0; i < 14; ++i) text += ".A" + std::to_string(10 + i) + "\n<a %\n>x %\n";
  Loaded l = Load(text + "---\n");
  EXPECT_EQ(l.table.fault, "");
  EXPECT_EQ(l.table.entryCount, 15);
  EXPECT_EQ(l.table.conversionEntries.size(), 15u);
  EXPECT_EQ(l.table.conversionEntries.back().extension, ".A23");
  EXPECT_TRUE(l.warnings.empty());
}

// Passing no path at all is a valid setup and differs from a path that cannot be read, which is a
// fault with a warning.
TEST(ConversionTable, NoFileGivesAnEmptyTableSilently) {
  ReadOnlyFiles fs;
  testing::FakeOperator op;
  ConversionTable table = LoadConversionTable(fs, op, std::nullopt);
  EXPECT_EQ(table.entryCount, 0);
  EXPECT_EQ(table.fault, "");
  EXPECT_TRUE(op.warnings.empty());
}

TEST(ConversionTable, UnreadableFileIsAFault) {
  ReadOnlyFiles fs;
  testing::FakeOperator op;
  ConversionTable table = LoadConversionTable(fs, op, std::string(kPath));
  EXPECT_NE(table.fault, "");
  ASSERT_EQ(op.warnings.size(), 1u);
  EXPECT_NE(op.warnings[0].find(kPath), std::string::npos);
}

TEST(ConversionTable, UnusedTemplateWithoutMarkerIsAccepted) {
  // Only the standard type's create command and the other types' extract
  // commands are ever run.
  Loaded l = Load(
      "ZIP\n"
      ".ZIP\n<zip %.ZIP *\n>no marker\n"
      ".ARJ\n<no marker either\n>arj e %\n"
      "---\n");
  EXPECT_EQ(l.table.fault, "");
  EXPECT_TRUE(l.warnings.empty());
}

// Each text must give exactly one message, even where two could apply: the table that stops after
// one ".ARJ" template also lacks its end line, yet only the missing templates are reported. Order
// matters too, as an entry is matched against the standard type known when it is read; "ZIP"
// placed after the ".ZIP" entry finds nothing. A lone ">" is not an empty line, but leaves an
// empty command without a marker.
TEST(ConversionTable, FaultsAreReportedOnceAndBlockConversion) {
  const std::string good = ".ZIP\n<zip %.ZIP *\n>unzip %\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"no end line", "ZIP\n" + good, "no \"---\" line ends the table"},
      {"templates missing", "ZIP\n" + good + ".ARJ\n<arj a %\n",
       "the templates of entry \".ARJ\" are missing at the end of the file"},
      {"empty template line", "ZIP\n" + good + ".ARJ\n\n>arj e %\n---\n",
       "entry \".ARJ\" has an empty template line"},
      {"standard line after the entries", good + "ZIP\n---\n",
       "no create command for the standard type .ZIP"},
      {"no standard line", good + "---\n", "no line names the standard type"},
      {"no entry for the standard type", "ZIP\n.ARJ\n<arj a %\n>arj e %\n---\n",
       "no create command for the standard type .ZIP"},
      {"standard line with a trailing blank", "ZIP \n.ZIP \n<zip %.ZIP *\n>unzip %\n---\n",
       "the standard type \"ZIP \" is not three characters"},
      {"standard type changed after its entry", "ZIP\n" + good + "ARJ\n---\n",
       "no create command for the standard type .ARJ"},
      {"create command without marker", "ZIP\n.ZIP\n<zip X.ZIP *\n>unzip %\n---\n",
       "the create command of entry .ZIP has no \"%\""},
      {"extract command without marker", "ZIP\n" + good + ".ARJ\n<arj a %\n>\n---\n",
       "the extract command of entry .ARJ has no \"%\""},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, as all cases share the same checks.
    SCOPED_TRACE(c.what);
    Loaded l = Load(c.text);
    EXPECT_EQ(l.table.fault, c.message);
    // A failed assertion leaves the whole test, so the cases after it are not run.
    ASSERT_EQ(l.warnings.size(), 1u);
    EXPECT_EQ(l.warnings[0], std::string(kPath) + ": " + c.message + " - no archives are converted");
  }
}

TEST(ConversionTable, TrailingBlankStandardLineIsKeptAsWritten) {
  Loaded l = Load("ZIP \n.ZIP\n<zip %.ZIP *\n>unzip %\n---\n");
  EXPECT_EQ(l.table.standardExtension, ".ZIP ");
  // ".ZIP " with its blank does not equal the entry's ".ZIP", so no entry is matched.
  EXPECT_EQ(l.table.standardEntry, 0);
  EXPECT_NE(l.table.fault, "");
}

// For the descriptions of --diz only the extract commands count: a table that
// converts nothing still unpacks, a table that cannot be read whole does not.
TEST(ConversionTable, ExtractCommandsWithoutAStandardType) {
  const std::string entries = ".ARJ\n<arj a %\n>arj x -y %\n.7Z\n<7z a %\n>7z x %\n";
  Loaded l = Load(entries + "---\n", TableUse::kExtractOnly);
  EXPECT_TRUE(l.warnings.empty());
  EXPECT_TRUE(l.table.fault.empty());
  // Guards the dereference on the next line.
  ASSERT_NE(ExtractEntryFor(l.table, "FOO.ARJ"), nullptr);
  EXPECT_EQ(ExtractEntryFor(l.table, "FOO.ARJ")->extractCommand, "arj x -y %");
  EXPECT_EQ(ExtractEntryFor(l.table, "FOO.7Z")->extension, ".7Z");
  EXPECT_EQ(ExtractEntryFor(l.table, "FOO.arj"), nullptr);  // exactly, case included
  // The name must end in the extension with its dot; a bare "ARJ" has none.
  EXPECT_EQ(ExtractEntryFor(l.table, "ARJ"), nullptr);

  // Converting, the same table is faulty, and its extract commands still serve.
  l = Load(entries + "---\n");
  // The fault is the same kind of message in both uses, but the ending after the dash depends on
  // the TableUse.
  EXPECT_EQ(l.warnings, std::vector<std::string>{std::string(kPath) + ": no line names the standard type - no "
                                                                      "archives are converted"});
  EXPECT_NE(ExtractEntryFor(l.table, "FOO.ARJ"), nullptr);

  l = Load(entries, TableUse::kExtractOnly);
  EXPECT_EQ(l.warnings, std::vector<std::string>{std::string(kPath) + ": no \"---\" line ends the table - no archive "
                                                                      "program is run for descriptions"});
  // Both entries are complete in the text, yet without the end line none of them is offered.
  EXPECT_EQ(ExtractEntryFor(l.table, "FOO.ARJ"), nullptr);
}

}  // namespace
}  // namespace kestal
