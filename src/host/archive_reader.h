#pragma once

// Reads an archive in-process, without writing anything to disk: its members
// one by one, each with what it is, and the data of the member in hand. The
// formats are those the archive library reads by itself (ZIP, 7-Zip, LZH, RAR,
// CAB, tar and the like, the last also compressed); it never runs an outside
// program, and it never reads a file that a member only names. ARJ and ARC are
// not among them: such an archive is not readable here, which a caller tells
// apart from a damaged one.
//
// ReadArchiveMembers lists a whole archive with the size and a digest of each
// file's data, as ReadTreeMembers (member_tree.h) lists a directory on disk,
// so that the two can be compared.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestal {

enum class MemberKind { kFile, kDirectory, kSymlink, kHardLink, kOther /* device, FIFO, socket */ };

struct ArchiveMember {
  std::string path;  // as stored ("/" separates); for a tree on disk, relative to its top
  MemberKind kind = MemberKind::kOther;
  uint64_t size = 0;    // bytes of a file's data, as read
  uint64_t digest = 0;  // of a file's data
  bool encrypted = false;
};

// A digest of data that may come in pieces, the same for any split.
class MemberDigest {
 public:
  void Add(std::string_view bytes);
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 14695981039346656037ULL;
};

// One archive, read member by member.
class ArchiveReader {
 public:
  enum class Opened {
    kOk,
    kNotReadable,  // no format read here recognises it (an ARJ, an ARC, no archive at all)
    kFailed,       // it could not be opened or is damaged from its first header on
  };

  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive at a host path; `opened` says how it went, and Error why
  // not. A reader that was not opened reads no member.
  static std::unique_ptr<ArchiveReader> Open(const std::string& hostPath, Opened* opened);

  // The next member's header; false at the end of the archive or on an error
  // (Error is then not empty). The member's data is read before the next call,
  // or skipped.
  bool Next(ArchiveMember* member);
  // The data of the member in hand, in pieces handed to `sink`, at most `limit`
  // bytes of it; false on an error (a damaged member, a wrong checksum).
  bool ReadData(const std::function<void(std::string_view)>& sink, uint64_t limit = UINT64_MAX);

  const std::string& Error() const { return error_; }

 private:
  ArchiveReader();
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string error_;
};

struct ArchiveListing {
  enum class Status { kRead, kNotReadable, kDamaged };
  Status status = Status::kNotReadable;
  std::vector<ArchiveMember> members;  // in archive order; files with size and digest
  std::string error;                   // for kDamaged: what went wrong
};

// Every member of the archive, each file's data read through for its size and
// digest (which also proves that it can be unpacked whole).
ArchiveListing ReadArchiveMembers(const std::string& hostPath);

}  // namespace kestal
