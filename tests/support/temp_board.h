#pragma once

// A scratch directory mapped as drive C: for tests that touch real files.

#include <string>

#include "host/environment.h"

namespace kestal::testing {

class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  const std::string& root() const { return root_; }
  // An environment with KESTAL_DRIVE_C set to the root.
  Environment env() const;
  // Host path of a path relative to the root ("AREA/FILES.BBS").
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& bytes) const;  // makes parent dirs
  std::string Read(const std::string& relative) const;                      // "" when missing
  bool Exists(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;

 private:
  std::string root_;
};

}  // namespace kestal::testing
