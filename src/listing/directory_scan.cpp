#include "listing/directory_scan.h"

#include <algorithm>

namespace kestal {

namespace {

// A DOS name needs 13 characters; a host name may have up to 255, and a name cut
// to the buffer would stand for a file that does not exist.
constexpr size_t kNameBufferLength = 256;

bool LessThanName(const std::string& slot, std::string_view name) { return std::string_view(slot) < name; }

}  // namespace

void DirectoryList::Assign(std::vector<std::string> sortedNames) {
  names_ = std::move(sortedNames);
  // Take relies on the order; a caller's slip must not make names unfindable.
  if (!std::is_sorted(names_.begin(), names_.end())) std::sort(names_.begin(), names_.end());
  used_.assign(names_.size(), false);
}

bool DirectoryList::Take(std::string_view name) {
  if (name.empty()) return false;
  auto it = std::lower_bound(names_.begin(), names_.end(), name, LessThanName);
  for (; it != names_.end() && *it == name; ++it) {
    size_t i = static_cast<size_t>(it - names_.begin());
    if (!used_[i]) {
      used_[i] = true;
      return true;
    }
  }
  return false;
}

std::vector<std::string> DirectoryList::Remaining() const {
  std::vector<std::string> rest;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (!used_[i] && !names_[i].empty()) rest.push_back(names_[i]);
  }
  return rest;
}

int GETFILES(DosServices& dos, std::vector<std::string>& table, const std::string& pattern) {
  table.clear();
  std::string buffer(kNameBufferLength, ' ');
  if (dos.FindFirstEntry(pattern, 0, buffer) != 0) return 0;
  do {
    std::string name = buffer;
    TRIMSTRG(name);
    table.push_back(std::move(name));
  } while (dos.FindNextEntry(buffer) == 0);
  return static_cast<int>(table.size());
}

void TRIMSTRG(std::string& text) {
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  size_t end = text.size();
  while (end > 0 && isTrimmed(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && isTrimmed(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

void ReturnToBoardDirectory(ListingContext& ctx) {
  // The board directory holds a drive, a colon and a path; anything shorter
  // names no directory to return to.
  if (ctx.boardDirectory.size() >= 3 && ctx.fs.ChangeDirectory(ctx.boardDirectory)) return;
  ctx.fs.ChangeDirectory(ctx.startDirectory);
}

bool ListAreaDirectory(ListingContext& ctx, const FileArea& area, DirectoryList& list) {
  list.Assign({});
  IoResult entered = ctx.fs.ChangeDirectory(area.path);
  if (!entered) {
    std::string message = entered.error;
    if (message.find(area.path) == std::string::npos) {
      message = "Cannot enter " + area.path + (message.empty() ? "" : ": " + message);
    }
    ctx.op.Warn(message);
    ReturnToBoardDirectory(ctx);
    return false;
  }
  // The host delivers the ordinary files in byte order, so no sort is needed.
  // Names are kept exactly as stored: a host name with blanks or control
  // characters at its ends must stay recognisable as one that no listing line
  // can carry, and trimming could make it stand for another file of the
  // directory.
  ListResult listed = ctx.fs.ListFiles(ctx.fs.CurrentDirectory());
  if (!listed.ok) ctx.op.Warn(listed.error.empty() ? "Cannot list " + area.path : listed.error);
  list.Assign(std::move(listed.names));
  ReturnToBoardDirectory(ctx);
  return listed.ok;
}

}  // namespace kestal
