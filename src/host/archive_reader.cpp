/*
 * Reads archives through libarchive, member by member, and can digest a whole one for comparison.
 * Open prepares the handle and opens the path, Next steps from header to header, and ReadData
 * takes the data of the member that Next gave last. A failure is kept in error_ and stops later
 * calls of Next and ReadData, so an empty Error after Next returns false means the end of the
 * archive. ReadArchiveMembers makes these calls in that order.
 */
#include "host/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cerrno>
#include <mutex>

namespace kestal {

namespace {

using SupportFunction = int (*)(struct archive*);

// Compressions that wrap a tar, each enabled only where the library does it
// itself: where it cannot, it would hand the data to an outside program of
// that name, which an uploaded file must never reach.
constexpr SupportFunction kFilters[] = {
    archive_read_support_filter_gzip,
    archive_read_support_filter_bzip2,
    archive_read_support_filter_xz,
    archive_read_support_filter_lzma,
};

std::vector<SupportFunction> BuiltInFilters() {
  static std::once_flag once;
  static std::vector<SupportFunction> builtIn;
  std::call_once(once, [] {
    for (SupportFunction filter : kFilters) {
      struct archive* probe = archive_read_new();
      if (probe == nullptr) continue;
      // The library answers ARCHIVE_OK when it does the compression itself and ARCHIVE_WARN when
      // it would start an outside program, so anything but OK leaves the filter out.
      if (filter(probe) == ARCHIVE_OK) builtIn.push_back(filter);
      archive_read_free(probe);
    }
  });
  return builtIn;
}

// The archive formats; never mtree (its members name files on this disk,
// which it reads) nor raw (any file at all would do).
void EnableFormats(struct archive* a) {
  archive_read_support_format_zip(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_tar(a);
  for (SupportFunction filter : BuiltInFilters()) filter(a);
}

std::string LibraryError(struct archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  // The fallback keeps the text from being empty, which matters because Next and ReadData take an
  // empty error_ to mean that nothing has failed.
  return text != nullptr && *text != '\0' ? text : fallback;
}

MemberKind KindOf(struct archive_entry* entry) {
  // Links are asked for before the file type, since a hard link's entry may also carry the type of
  // a regular file and would then pass for one without data.
  if (archive_entry_hardlink(entry) != nullptr) return MemberKind::kHardLink;
  if (archive_entry_symlink(entry) != nullptr) return MemberKind::kSymlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      return MemberKind::kFile;
    case AE_IFDIR:
      return MemberKind::kDirectory;
    case AE_IFLNK:
      return MemberKind::kSymlink;
    default:
      return MemberKind::kOther;
  }
}

}  // namespace

void MemberDigest::Add(std::string_view bytes) {
  // FNV-1a: data compared with itself after a round trip through two programs,
  // not against a forger.
  for (unsigned char c : bytes) {
    // The byte is unsigned, so 0xE9 goes in as 233 and not as a negative number that would flip
    // the upper bits too.
    value_ ^= c;
    value_ *= 1099511628211ULL;
  }
}

struct ArchiveReader::Handle {
  struct archive* archive = nullptr;
  ~Handle() {
    if (archive != nullptr) archive_read_free(archive);
  }
};

ArchiveReader::ArchiveReader() : handle_(std::make_unique<Handle>()) {}

// Defined here because the unique_ptr needs the complete Handle to delete it, and the header only
// declares that type.
ArchiveReader::~ArchiveReader() = default;

std::unique_ptr<ArchiveReader> ArchiveReader::Open(const std::string& hostPath, Opened* opened) {
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
  struct archive* a = archive_read_new();
  if (a == nullptr) {
    reader->error_ = "out of memory";
    *opened = Opened::kFailed;
    return reader;
  }
  // Handed over before the first step that can fail, so the archive is freed with the reader on
  // each return below.
  reader->handle_->archive = a;
  EnableFormats(a);
  if (archive_read_open_filename(a, hostPath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    reader->error_ = LibraryError(a, "cannot be opened");
    // The library reports "no format of mine" as EILSEQ on this system (its
    // file-format error, which the public header leaves undefined).
    *opened = archive_errno(a) == EILSEQ ? Opened::kNotReadable : Opened::kFailed;
    return reader;
  }
  *opened = Opened::kOk;
  return reader;
}

bool ArchiveReader::Next(ArchiveMember* member) {
  struct archive* a = handle_->archive;
  if (a == nullptr || !error_.empty()) return false;
  struct archive_entry* entry = nullptr;
  const int read = archive_read_next_header(a, &entry);
  if (read == ARCHIVE_EOF) return false;
  // The library's codes fall as the trouble grows: ARCHIVE_WARN (-20) still gives a usable entry,
  // while ARCHIVE_FAILED (-25) and ARCHIVE_FATAL (-30) end the reading.
  if (read < ARCHIVE_WARN) {
    error_ = LibraryError(a, "a member's header cannot be read");
    return false;
  }
  const char* path = archive_entry_pathname(entry);
  member->path = path != nullptr ? path : "";
  member->kind = KindOf(entry);
  // A size the header leaves out becomes 0, which ReadArchiveMembers takes as not stated.
  member->size = archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
  member->digest = 0;
  member->encrypted = archive_entry_is_encrypted(entry) != 0;
  return true;
}

bool ArchiveReader::ReadData(const std::function<void(std::string_view)>& sink, uint64_t limit) {
  struct archive* a = handle_->archive;
  if (a == nullptr || !error_.empty()) return false;
  char buffer[64 * 1024];
  uint64_t taken = 0;
  while (taken < limit) {
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      error_ = LibraryError(a, "a member's data cannot be read");
      return false;
    }
    // The last piece is cut to the limit: with a limit of 100000 and two full reads of 65536, the
    // sink gets 65536 and then 34464 bytes. Stopping there returns true with the rest unread, so
    // only a run to the end of the data shows that a member is whole.
    const uint64_t use = std::min<uint64_t>(static_cast<uint64_t>(n), limit - taken);
    sink(std::string_view(buffer, static_cast<size_t>(use)));
    taken += use;
  }
  return true;
}

ArchiveListing ReadArchiveMembers(const std::string& hostPath) {
  ArchiveListing listing;
  ArchiveReader::Opened opened;
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::Open(hostPath, &opened);
  if (opened == ArchiveReader::Opened::kNotReadable) return listing;
  // Set ahead of the work, so that each early return below reports damage; only reaching the end
  // without an error turns it into kRead.
  listing.status = ArchiveListing::Status::kDamaged;
  if (opened == ArchiveReader::Opened::kFailed) {
    listing.error = reader->Error();
    return listing;
  }
  ArchiveMember member;
  while (reader->Next(&member)) {
    // Encrypted files, links and directories are listed without reading their data: the digest
    // stays 0 and the size is the header's.
    if (member.kind == MemberKind::kFile && !member.encrypted) {
      const uint64_t stated = member.size;
      MemberDigest digest;
      uint64_t size = 0;
      if (!reader->ReadData([&](std::string_view bytes) {
            digest.Add(bytes);
            size += bytes.size();
          })) {
        listing.error = member.path + ": " + reader->Error();
        return listing;
      }
      member.digest = digest.Value();
      // A header that says 500 with 480 bytes read is damage; one that says 0 is not held against
      // the data, and the size read is taken instead.
      if (stated != 0 && size != stated) {
        listing.error = member.path + ": " + std::to_string(size) + " bytes where its header says " +
                        std::to_string(stated);
        return listing;
      }
      member.size = size;
    }
    listing.members.push_back(member);
  }
  if (!reader->Error().empty()) {
    listing.error = reader->Error();
    return listing;
  }
  listing.status = ArchiveListing::Status::kRead;
  return listing;
}

}  // namespace kestal
