#pragma once

// The listing model. A listing FILES.BBS is a header block of `headerLines`
// lines, copied through untouched, then the entry section: every further line is
// an entry, whatever it holds. An entry's name field is the text before its first
// blank; a line without a blank, or starting with one, is all name field.
//
// Continuation lines (a line that begins with a blank or a tab and holds
// something besides blanks and tabs) belong to the entry line above them: the
// ones that follow it up to the next line that is neither blank nor a
// continuation line. Removing an entry takes them along; sorting keeps them
// under it.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_system.h"

namespace kestal {

// A header block holds at most this many lines; a larger count is taken as this.
inline constexpr int kMaxHeaderLines = 50;
inline int HeaderBlockLimit(int headerLines) {
  return headerLines < 0 ? 0 : headerLines > kMaxHeaderLines ? kMaxHeaderLines : headerLines;
}

struct ListingEntry {
  std::string_view text;    // the whole line without its line end, held by the table
  size_t nameLength = 0;    // leading characters forming the name field
  bool removed = false;     // left out when the listing is written back

  std::string_view NameField() const { return std::string_view(text).substr(0, nameLength); }
  // What later comparisons use: the name field, or the whole text once removed.
  std::string_view CompareKey() const { return removed ? std::string_view(text) : NameField(); }
};

// One thing the check or the conversion did to a listing's entries, or met in
// them, by name: what a dry run's summary names one by one.
struct ListingItem {
  enum class Kind {
    kRepeatedRemoved,  // the entry removed, an entry of the same name below it
    kDeadRemoved,      // the entry removed, its file missing
    kDeadKept,         // its file missing, the entry kept
    kDescribed,        // a new entry; detail: its description, source: where that came from (empty: typed)
    kOffered,          // an unlisted file offered and skipped
    kNotDescribed,     // an unlisted file that no description source describes; detail: why
    kNotRead,          // an unlisted archive whose description file only an archive program reads, not run
    kConverted,        // an archive repacked; detail: its new name
  };
  Kind kind = Kind::kOffered;
  std::string name;
  std::string detail{};
  std::string source{};
  // kDeadKept: kept by automatic mode, where no question is asked.
  bool automatic = false;
};

// Changes made to the listing in hand, by kind, for the run summary. They count
// once the listing has been rewritten: a quit, or a rewrite that failed, leaves
// them out.
struct ListingChanges {
  int blankRemoved = 0;
  int repeatedRemoved = 0;
  int deadRemoved = 0;
  int described = 0;  // new entries, typed or from the pattern table
  int converted = 0;  // archives repacked, their entries renamed
  // The changes above but the blank lines, one by one, in the order made.
  std::vector<ListingItem> items{};

  // A change made: counted under its kind and kept (blank lines removed are
  // only counted, in blankRemoved).
  void Add(ListingItem item);
};

// The entries' texts point into bytes the table holds: the listing as read, in
// one piece (a listing of a million lines is not a million strings), and each
// text given later. So a table moves but is never copied. The listing as read
// also tells whether another program has changed the file since.
struct ListingTable {
  std::vector<std::string> header;     // the header lines as read
  std::vector<ListingEntry> entries;   // file order, then additions
  bool modified = false;
  ListingChanges changes;

  ListingTable() = default;
  ListingTable(ListingTable&&) = default;
  ListingTable& operator=(ListingTable&&) = default;
  ListingTable(const ListingTable&) = delete;
  ListingTable& operator=(const ListingTable&) = delete;

  size_t count() const { return entries.size(); }
  void Clear() {
    header.clear();
    entries.clear();
    texts_.clear();
    source_.reset();
    modified = false;
    changes = {};
  }
  // Appends a line as an entry (name field computed) and sets `modified`.
  void Append(std::string text);
  // Gives entry `index` a new text (name field computed).
  void SetText(size_t index, std::string text);
  // Keeps `bytes` for as long as the table holds its entries; the view stays
  // good while the table lives, moved or not.
  std::string_view Hold(std::string bytes);
  // Keeps the listing as read, as Hold keeps bytes; its bytes are the view's.
  std::string_view HoldSource(std::unique_ptr<FileView> listing);
  // The listing the table was read from; nullptr when it was filled otherwise.
  const FileView* source() const { return source_.get(); }

 private:
  std::unique_ptr<FileView> source_;
  // A deque never moves what it holds, not even a short string's own bytes.
  std::deque<std::string> texts_;
};

size_t NameFieldLength(std::string_view line);

// The columns of a new entry's name field: its description starts in the next.
inline constexpr size_t kNameColumns = 13;
// The longest description a new entry takes, typed or found.
inline constexpr int kMaxDescriptionLength = 256;

// A new entry: the name, blanks up to 13 columns, the description. A name of 13
// or more characters still gets one blank.
std::string FormatNewEntry(std::string_view name, std::string_view description);
// A further line of a new entry's description: blanks up to the description's
// column, then the text.
std::string ContinuationLine(std::string_view text);

// The file name a line stands for where a DOS name would be: its first 12
// characters, trailing blanks removed (header lines, dead entries).
std::string LeadingFileName(std::string_view line);

// Empty, or blanks and tabs only. This and the next are asked of every line of
// a listing that may run to millions of lines.
inline bool IsBlankLine(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}
inline bool IsContinuationLine(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t') && !IsBlankLine(line);
}

// Marks entry `index` removed together with its continuation lines, and sets
// `modified`.
void RemoveEntryWithContinuations(ListingTable& table, size_t index);

}  // namespace kestal
