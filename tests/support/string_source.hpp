// A ByteSource over bytes in memory that tells how far it has been read.
#pragma once

#include <algorithm>
#include <string>

#include "engine/format.hpp"

namespace zelt::testing {

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string data) : data_(std::move(data)) {}
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override {
    const std::size_t n = std::min(buffer.size(), data_.size() - at_);
    std::copy_n(data_.data() + at_, n, reinterpret_cast<char*>(buffer.data()));
    at_ += n;
    return n;
  }
  std::size_t consumed() const { return at_; }

 private:
  std::string data_;
  std::size_t at_ = 0;
};

}  // namespace zelt::testing
