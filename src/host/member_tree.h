#pragma once

// A directory on disk listed as the members of an archive (archive_reader.h):
// every entry at every depth, by its path from the top, with what it is and,
// for a file, its size and the digest of its data. Nothing is followed: a link
// is listed as a link, never read through.

#include <string>
#include <vector>

#include "host/archive_reader.h"

namespace kestal {

struct TreeListing {
  bool ok = false;
  std::vector<ArchiveMember> members;  // byte order of the paths
  std::string error;                   // when !ok
};

TreeListing ReadTreeMembers(const std::string& hostDirectory);

}  // namespace kestal
