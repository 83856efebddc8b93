#pragma once

#include <map>
#include <optional>
#include <string>

namespace kestal {

// The process environment as the run sees it: read once at start, replaceable in tests.
class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string> values) : values_(std::move(values)) {}

  // The environment of this process.
  static Environment FromProcess();

  std::optional<std::string> Get(const std::string& name) const;
  void Set(const std::string& name, const std::string& value) { values_[name] = value; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace kestal
