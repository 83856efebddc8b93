/*
 * Checks how DOS text is cut into lines and items. CR, LF and CR LF each end a line, and one
 * Ctrl-Z as the very last byte is dropped; SplitDosLines, DosTextReader and DosLineScanner must
 * all agree on that. DosTextReader keeps one position that ReadLine, ReadNumberItem and ReadItem
 * all move, so a caller may mix them but the order of calls decides what is read. The scanner is
 * compared with the reader on chosen inputs and with a simple splitter on random ones.
 */
#include "host/dos_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestal {
namespace {

std::vector<std::string> Lines(std::string_view data) {
  // These views point into memory owned elsewhere, so they are copied into strings before being
  // returned.
  std::vector<std::string_view> views;
  SplitDosLines(data, views);
  return {views.begin(), views.end()};
}

std::vector<std::string> ReadLines(std::string_view data) {
  DosTextReader reader(data);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Items(std::string_view data) {
  DosTextReader reader(data);
  std::vector<std::string> items;
  std::string item;
  while (reader.ReadItem(item)) items.push_back(item);
  return items;
}

using V = std::vector<std::string>;

TEST(DosTextLines, LineEndsAndEndOfFileMark) {
  // A last line needs no line end, and a line end as the last thing adds no empty line: "A\nB" and
  // "A\r\nB\r\n" both give two lines.
  struct Case {
    std::string data;
    V lines;
  } cases[] = {
      {"", {}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nB", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\r\n\r\nB", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},  // LF then a lone CR: two line ends
      {"A\r\n\x1a", {"A"}},
      {"A\r\nB\x1a\x1a", {"A", "B\x1a"}},  // only the last byte is the mark
      {"A\r\n\x1a\x1a", {"A", "\x1a"}},
      {"\x1a", {}},
      {"A\x1a" "B\r\n", {"A\x1a" "B"}},  // only a trailing Ctrl-Z is the mark
      {"  lead and trail  \r\n", {"  lead and trail  "}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.data), c.lines) << "data: " << ::testing::PrintToString(c.data);
    EXPECT_EQ(ReadLines(c.data), c.lines) << "data: " << ::testing::PrintToString(c.data);
  }
}

TEST(DosTextLines, BytesAboveAsciiAndNulPassUnchanged) {
  // The length is given because the data holds a NUL. Five bytes take in the CR but not the LF, so
  // the line ends at a lone CR.
  std::string data("\xb0\xdb\x00x\r\n", 5);
  EXPECT_EQ(ReadLines(data), V{std::string("\xb0\xdb\x00x", 4)});
}

TEST(DosTextItems, ItemRule) {
  // Blanks around an item are dropped unless they stand inside quotes. After a closing quote
  // everything up to the comma is skipped, so "q"junk gives q, and an unclosed quote ends with its
  // line. A comma at the end of a line still promises an item, hence the empty one between A and B
  // in "A,\r\nB".
  struct Case {
    std::string data;
    V items;
  } cases[] = {
      {"FILES.BBS, readme.txt\r\n", {"FILES.BBS", "readme.txt"}},
      {"  A  \r\n\tB\t\r\n", {"A", "B"}},
      {"A\r\n\r\nB\r\n", {"A", "", "B"}},  // an empty line is one empty item
      {"   \r\n", {""}},
      {"\"a, b \",C\r\n", {"a, b ", "C"}},
      {"\"quoted\"\r\nNEXT\r\n", {"quoted", "NEXT"}},
      {"  \"q\"  , next\r\n", {"q", "next"}},
      {"\"q\"junk,next\r\n", {"q", "next"}},
      {"\"unclosed, still\r\nNEXT\r\n", {"unclosed, still", "NEXT"}},
      {"A,,B\r\n", {"A", "", "B"}},
      {"A,\r\nB\r\n", {"A", "", "B"}},
      {"LAST", {"LAST"}},
      {"A\r\n\x1a", {"A"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Items(c.data), c.items) << "data: " << ::testing::PrintToString(c.data);
  }
}

// The control file mixes the three ways: whole lines, then numbers spread over
// lines in any way, then text items that must start on the line after the last
// number.
TEST(DosTextItems, NumbersThenTextItemsAcrossLines) {
  // Each layout holds the same three lines, eight numbers and one text item; commas, blanks and
  // line ends separate the numbers equally well, so all must read the same.
  const char* layouts[] = {
      "C:\\BBS\r\nBoard, Inc.\r\nx\r\n1\r\n4\r\n7,0,0\r\n0,7,0\r\nFILES.BBS\r\n",
      "C:\\BBS\r\nBoard, Inc.\r\nx\r\n1\r\n4\r\n7 0 0\r\n0 7 0\r\nFILES.BBS\r\n",
      "C:\\BBS\r\nBoard, Inc.\r\nx\r\n1 4 7 , 0 ,0\r\n\r\n0\r\n7\r\n0\r\nFILES.BBS\r\n",
      "C:\\BBS\nBoard, Inc.\nx\n1,4,7,0,0,0,7,0\nFILES.BBS\n",
      "C:\\BBS\r\nBoard, Inc.\r\nx\r\n\t1\r\n 4 \r\n7,0,0 \r\n0,7,0\t\r\nFILES.BBS\r\n",
  };
  for (const char* data : layouts) {
    DosTextReader reader(data);
    std::string line, item;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "C:\\BBS");
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "Board, Inc.");
    ASSERT_TRUE(reader.ReadLine(line));
    V numbers;
    // Stops after eight numbers, so that FILES.BBS is left for ReadItem.
    for (int i = 0; i < 8 && reader.ReadNumberItem(item); ++i) numbers.push_back(item);
    EXPECT_EQ(numbers, (V{"1", "4", "7", "0", "0", "0", "7", "0"})) << data;
    // Reading the last number must also use up the rest of its line, trailing blanks included.
    // Otherwise ReadItem would find an empty item there instead of FILES.BBS.
    ASSERT_TRUE(reader.ReadItem(item)) << data;
    EXPECT_EQ(item, "FILES.BBS") << data;
    EXPECT_FALSE(reader.ReadItem(item)) << data;
  }
}

TEST(DosTextItems, NumberItemsAtTheEndAndEmptyNumbers) {
  // Two commas enclose an empty number, but empty lines are skipped when a number is wanted. The
  // fourth read therefore fails, where ReadItem would have given an empty item.
  DosTextReader reader("7,,9\r\n\r\n");
  std::string item;
  ASSERT_TRUE(reader.ReadNumberItem(item));
  EXPECT_EQ(item, "7");
  ASSERT_TRUE(reader.ReadNumberItem(item));
  EXPECT_EQ(item, "");
  ASSERT_TRUE(reader.ReadNumberItem(item));
  EXPECT_EQ(item, "9");
  EXPECT_FALSE(reader.ReadNumberItem(item));
  EXPECT_TRUE(reader.AtEnd());
}

TEST(DosTextReader, LineNumberIsWhereTheLastReadBegan) {
  DosTextReader reader("one\r\ntwo\n\n\r\n  5\rA,B\r\n\"C\"\r\n");
  std::string text;
  reader.ReadLine(text);
  EXPECT_EQ(reader.LineNumber(), 1);
  reader.ReadLine(text);
  EXPECT_EQ(reader.LineNumber(), 2);
  reader.ReadNumberItem(text);  // skips the two empty lines
  EXPECT_EQ(text, "5");
  EXPECT_EQ(reader.LineNumber(), 5);
  reader.ReadItem(text);
  EXPECT_EQ(text, "A");
  EXPECT_EQ(reader.LineNumber(), 6);
  reader.ReadItem(text);
  EXPECT_EQ(text, "B");
  EXPECT_EQ(reader.LineNumber(), 6);
  reader.ReadItem(text);
  EXPECT_EQ(text, "C");
  EXPECT_EQ(reader.LineNumber(), 7);
  EXPECT_FALSE(reader.ReadItem(text));
}

TEST(DosTextLineScanner, SeesTheSameLinesAsTheTextReader) {
  for (std::string data : std::vector<std::string>{"", "A", "A\r\n", "A\n\nB", "A\r\rB\r\n", "\r\n\r\n", "A\x1a", "A\r\n\x1a\x1a", "\x1a",
                           "A\n\r", "A\x1a" "B", std::string("A\0B\r\n", 5)}) {
    std::vector<std::string> expected;
    DosTextReader reader(data);
    std::string whole;
    while (reader.ReadLine(whole)) expected.push_back(whole);
    std::vector<std::string> got;
    DosLineScanner scanner(data);
    std::string_view line;
    while (scanner.Next(line)) got.emplace_back(line);
    EXPECT_EQ(got, expected) << '"' << data << '"';
  }
}

// Line ends at every distance from the start of the search, against a plain
// splitter written byte by byte.
TEST(DosTextLineScanner, FindsLineEndsWhereverTheyFall) {
  // Steps over the LF of a CR LF so that the pair counts once. For "A\r\nB" the CR at 1 ends "A",
  // i moves on to 2, start becomes 3, and "B" is added after the loop as a line without an end.
  auto plain = [](std::string_view data) {
    if (!data.empty() && data.back() == '\x1a') data.remove_suffix(1);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != '\r' && data[i] != '\n') continue;
      lines.emplace_back(data.substr(start, i - start));
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      start = i + 1;
    }
    if (start < data.size()) lines.emplace_back(data.substr(start));
    return lines;
  };
  // The fixed seed gives the same data in every run, so a failing round can be repeated by its
  // number.
  std::mt19937 rng(2);
  const std::string bytes("AB \x1a\xff\0\r\n", 8);
  for (int round = 0; round < 2000; ++round) {
    // Past several blocks of 64 bytes, line ends (CR LF too) across their edges.
    std::string data(rng() % 300, 'x');
    // One byte in six is drawn from the eight special ones, two of which end a line: about one
    // line end in 24 bytes.
    for (char& c : data) c = rng() % 6 == 0 ? bytes[rng() % bytes.size()] : 'x';
    // Turns about half of the CRs into CR LF, which random draws alone would seldom produce.
    for (size_t at = 0; at + 1 < data.size(); ++at) {
      if (data[at] == '\r' && rng() % 2 == 0) data[at + 1] = '\n';
    }
    const std::vector<std::string> expected = plain(data);
    std::vector<std::string> got;
    DosLineScanner scanner(data);
    std::string_view line;
    std::vector<size_t> starts;
    // Position after a successful Next is where the following line begins. starts therefore gets
    // one entry for each line and a last one at the end of the data.
    for (starts.push_back(0); scanner.Next(line); starts.push_back(scanner.Position())) got.emplace_back(line);
    ASSERT_EQ(got, expected) << round;
    // ForEachLine from every line start gives the lines from there on.
    const std::string_view stripped = DosLineScanner::StripEndMark(data);
    // The last start lies past the final line and must give no lines at all; std::min keeps the
    // iterator within expected.
    for (size_t i = 0; i < starts.size(); ++i) {
      std::vector<std::string> each;
      ForEachLine(stripped, starts[i], [&](std::string_view l) { each.emplace_back(l); });
      ASSERT_EQ(each, std::vector<std::string>(expected.begin() + static_cast<long>(std::min(i, expected.size())), expected.end()))
          << round << " from line " << i;
    }
  }
}

}  // namespace
}  // namespace kestal
