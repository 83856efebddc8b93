#pragma once

// File names held in one buffer, each known by where it lies there: the names
// of a directory of a hundred thousand files without a string each.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestal {

class NameList {
 public:
  struct Ref {
    uint32_t offset;
    uint32_t length;
  };

  NameList() = default;
  NameList(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) push_back(name);
  }
  explicit NameList(const std::vector<std::string>& names) {
    for (const std::string& name : names) push_back(name);
  }
  // Names already in `bytes`, in the order of `refs`.
  NameList(std::string bytes, std::vector<Ref> refs) : bytes_(std::move(bytes)), refs_(std::move(refs)) {}

  size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  std::string_view operator[](size_t i) const { return {bytes_.data() + refs_[i].offset, refs_[i].length}; }

  void push_back(std::string_view name) {
    refs_.push_back({static_cast<uint32_t>(bytes_.size()), static_cast<uint32_t>(name.size())});
    bytes_.append(name);
  }
  // Byte order.
  void Sort() {
    std::sort(refs_.begin(), refs_.end(), [this](const Ref& a, const Ref& b) { return View(a) < View(b); });
  }
  std::vector<std::string> ToStrings() const {
    std::vector<std::string> names;
    names.reserve(size());
    for (const Ref& ref : refs_) names.emplace_back(View(ref));
    return names;
  }

  class const_iterator {
   public:
    const_iterator(const NameList* list, size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const NameList* list_;
    size_t at_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  std::string_view View(const Ref& ref) const { return {bytes_.data() + ref.offset, ref.length}; }

  std::string bytes_;
  std::vector<Ref> refs_;
};

}  // namespace kestal
