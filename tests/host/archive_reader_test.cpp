/*
 * Checks the archive reader against archives that libarchive writes during the test, so the
 * expected members are known exactly. WriteArchive builds the archive in a temporary board
 * directory and DigestOf works out the digest a member's bytes should have. Two ways in are used:
 * ReadArchiveMembers returns a whole listing with a status, and ArchiveReader steps through the
 * members with Next, handing out data on request.
 */
#include "host/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_board.h"

namespace kestal {
namespace {

struct Member {
  std::string path;
  int type;  // AE_IFREG, AE_IFDIR, AE_IFLNK
  std::string data;  // for a link: its target
};

// An archive written by the library itself, in `format` ("zip", "pax").
void WriteArchive(const std::string& path, const std::string& format, const std::vector<Member>& members) {
  // A failed ASSERT_EQ returns from this helper alone, which is why it must return void; the
  // calling test goes on.
  struct archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_by_name(a, format.c_str()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const Member& m : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, m.path.c_str());
    archive_entry_set_filetype(entry, m.type);
    archive_entry_set_perm(entry, 0644);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(entry, m.data.c_str());
    // A tar header stands before its data, so the size has to be set before archive_write_header.
    if (m.type == AE_IFREG) archive_entry_set_size(entry, static_cast<la_int64_t>(m.data.size()));
    archive_write_header(a, entry);
    if (m.type == AE_IFREG) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

uint64_t DigestOf(const std::string& data) {
  MemberDigest digest;
  digest.Add(data);
  return digest.Value();
}

class ArchiveReaderTest : public ::testing::Test {
 protected:
  testing::TempBoard board_;
};

TEST_F(ArchiveReaderTest, ListsEveryMemberWithWhatItIsAndItsData) {
  // DigestOf adds these 300000 bytes in a single call, so the comparison below needs a digest that
  // does not depend on how the data is cut into pieces.
  const std::string big(300000, 'x');
  for (const char* format : {"zip", "pax"}) {
    SCOPED_TRACE(format);
    const std::string path = board_.Host(std::string("A.") + format);
    WriteArchive(path, format,
                 {{"SUB/", AE_IFDIR, ""}, {"SUB/BIG.DAT", AE_IFREG, big}, {".hidden", AE_IFREG, "h"},
                  {"SUB/LINK", AE_IFLNK, "/etc/passwd"}});
    ArchiveListing listing = ReadArchiveMembers(path);
    ASSERT_EQ(listing.status, ArchiveListing::Status::kRead) << listing.error;
    // Must stop the test on a wrong count, since the lines below index up to members[3]. The
    // members are expected in the order they were written.
    ASSERT_EQ(listing.members.size(), 4u);
    EXPECT_EQ(listing.members[0].kind, MemberKind::kDirectory);
    EXPECT_EQ(listing.members[1].path, "SUB/BIG.DAT");
    EXPECT_EQ(listing.members[1].kind, MemberKind::kFile);
    EXPECT_EQ(listing.members[1].size, big.size());
    EXPECT_EQ(listing.members[1].digest, DigestOf(big));
    EXPECT_EQ(listing.members[2].digest, DigestOf("h"));
    EXPECT_EQ(listing.members[3].kind, MemberKind::kSymlink);
  }
}

TEST_F(ArchiveReaderTest, TellsAnUnknownFormatFromADamagedArchive) {
  board_.Write("TEXT.ARJ", "no archive format knows this\r\n");
  EXPECT_EQ(ReadArchiveMembers(board_.Host("TEXT.ARJ")).status, ArchiveListing::Status::kNotReadable);

  const std::string whole = board_.Host("WHOLE.TAR");
  WriteArchive(whole, "pax", {{"BIG.DAT", AE_IFREG, std::string(100000, 'y')}, {"END.TXT", AE_IFREG, "end"}});
  std::ifstream in(whole, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The archive is somewhat longer than BIG.DAT's 100000 bytes, so a third of it ends inside that
  // member's data, well after its header.
  board_.Write("CUT.TAR", bytes.substr(0, bytes.size() / 3));
  ArchiveListing cut = ReadArchiveMembers(board_.Host("CUT.TAR"));
  EXPECT_EQ(cut.status, ArchiveListing::Status::kDamaged);
  // rfind with position 0 can match at the start alone: the error must begin with the member it
  // happened in.
  EXPECT_EQ(cut.error.rfind("BIG.DAT: ", 0), 0u) << cut.error;
}

TEST_F(ArchiveReaderTest, ReadsOneMemberUpToALimitWithoutWritingIt) {
  const std::string path = board_.Host("DIZ.ZIP");
  WriteArchive(path, "zip", {{"README.TXT", AE_IFREG, "read me"}, {"FILE_ID.DIZ", AE_IFREG, "A fine tool\r\n"}});
  ArchiveReader::Opened opened;
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::Open(path, &opened);
  ASSERT_EQ(opened, ArchiveReader::Opened::kOk);
  ArchiveMember member;
  std::string text;
  while (reader->Next(&member)) {
    if (member.path == "FILE_ID.DIZ") {
      // The limit of 6 cuts the 13 bytes down to "A fine", and reaching it still counts as
      // success. README.TXT is passed over without its data being read.
      ASSERT_TRUE(reader->ReadData([&](std::string_view b) { text.append(b); }, 6));
    }
  }
  EXPECT_TRUE(reader->Error().empty()) << reader->Error();
  EXPECT_EQ(text, "A fine");
  EXPECT_FALSE(board_.Exists("FILE_ID.DIZ"));
}

}  // namespace
}  // namespace kestal
