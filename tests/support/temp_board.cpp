/*
 * Makes a uniquely named directory under the system's temporary path, reads and writes real files
 * beneath it, and deletes the whole tree on destruction.
 */
#include "support/temp_board.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestal::testing {

namespace fs = std::filesystem;

TempBoard::TempBoard() {
  std::string tmpl = (fs::temp_directory_path() / "kestal-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so root_ is copied from tmpl only afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
}

TempBoard::~TempBoard() {
  std::error_code ec;
  // Restores owner access a test may have taken from the root, without which remove_all could not
  // empty it; the error_code overloads report failure without throwing from the destructor.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

Environment TempBoard::env() const { return Environment({{"KESTAL_DRIVE_C", root_}}); }

void TempBoard::Write(const std::string& relative, const std::string& bytes) const {
  fs::path p = Host(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string TempBoard::Read(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempBoard::Exists(const std::string& relative) const { return fs::exists(Host(relative)); }

void TempBoard::MakeDir(const std::string& relative) const { fs::create_directories(Host(relative)); }

}  // namespace kestal::testing
