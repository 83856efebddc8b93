#pragma once

// What a conversion asks of an archive's members, and how it compares what an
// original held, what came out of it and what the new archive holds. Members
// are outside input: a link, a device or a pipe would pack what lies outside
// the archive, a member outside the work directory would land elsewhere, and
// a name beginning with "-" in the work directory itself could be taken for an
// option where a create command names the files there. Folders and hidden
// files are fine at any depth: the create command takes the whole tree.

#include <string>
#include <vector>

#include "host/archive_reader.h"
#include "host/file_system.h"

namespace kestal {

// What a member or a directory entry is, as the messages say it ("a folder").
std::string KindText(MemberKind kind);
std::string KindText(EntryKind kind);

// The member's path as it lands in the work directory: "./" and "." parts
// and the slash of a folder dropped, "//" as "/".
std::string NormalMemberPath(const std::string& path);

// Why members listed this way cannot be unpacked safely: a member without a
// name, outside the top, that is neither a file nor a folder, encrypted, or
// named twice. Empty when they can.
std::string WhyNotUnpackable(const std::vector<ArchiveMember>& members);

// Why members listed this way cannot be repacked (the original's, read
// in-process, or the work directory's after unpacking); empty when they can.
std::string WhyNotRepackable(const std::vector<ArchiveMember>& members);

// How `found` differs from `expected`: files with their sizes and data, and
// folders, as paths from the top (a folder named by a file's path counts as
// there). Empty when they hold the same. `ignoreCase`: a path that is not
// found as written may match one that differs only in ASCII case (an
// unpacker that changes the case of DOS names).
std::string MemberDifference(const std::vector<ArchiveMember>& expected, const std::vector<ArchiveMember>& found,
                             bool ignoreCase);

}  // namespace kestal
