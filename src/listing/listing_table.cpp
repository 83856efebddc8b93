#include "listing/listing_table.h"

namespace kestal {

size_t NameFieldLength(std::string_view line) {
  // Only the blank separates name and description; a tab does not. A line that
  // starts with a blank is all name field, so it never matches a file name.
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank == 0) return line.size();
  return blank;
}

void ListingTable::Append(std::string text) {
  ListingEntry entry;
  entry.text = Hold(std::move(text));
  entry.nameLength = NameFieldLength(entry.text);
  entries.push_back(entry);
  modified = true;
}

void ListingChanges::Add(ListingItem item) {
  switch (item.kind) {
    case ListingItem::Kind::kRepeatedRemoved:
      ++repeatedRemoved;
      break;
    case ListingItem::Kind::kDeadRemoved:
      ++deadRemoved;
      break;
    case ListingItem::Kind::kDescribed:
      ++described;
      break;
    case ListingItem::Kind::kConverted:
      ++converted;
      break;
    default:
      break;
  }
  items.push_back(std::move(item));
}

void ListingTable::SetText(size_t index, std::string text) {
  ListingEntry& entry = entries[index];
  entry.text = Hold(std::move(text));
  entry.nameLength = NameFieldLength(entry.text);
}

std::string_view ListingTable::Hold(std::string bytes) {
  texts_.push_back(std::move(bytes));
  return texts_.back();
}

std::string_view ListingTable::HoldSource(std::unique_ptr<FileView> listing) {
  source_ = std::move(listing);
  return source_->bytes();
}

std::string FormatNewEntry(std::string_view name, std::string_view description) {
  std::string line(name);
  line.append(name.size() < kNameColumns ? kNameColumns - name.size() : 1, ' ');
  line.append(description);
  return line;
}

std::string ContinuationLine(std::string_view text) {
  std::string line(kNameColumns, ' ');
  line.append(text);
  return line;
}

void RemoveEntryWithContinuations(ListingTable& table, size_t index) {
  if (index >= table.entries.size()) return;
  ListingEntry& entry = table.entries[index];
  entry.removed = true;
  table.modified = true;
  // A blank or continuation line owns no continuation lines: its neighbours
  // belong to the entry line above.
  if (IsBlankLine(entry.text) || IsContinuationLine(entry.text)) return;
  for (size_t i = index + 1; i < table.entries.size(); ++i) {
    ListingEntry& next = table.entries[i];
    if (IsContinuationLine(next.text)) {
      next.removed = true;
    } else if (!IsBlankLine(next.text)) {
      break;
    }
  }
}

std::string LeadingFileName(std::string_view line) {
  std::string_view name = line.substr(0, 12);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return std::string(name);
}

}  // namespace kestal
