// A ByteSink that keeps what is written in memory, and the bytes of a text
// to write to one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/format.hpp"

namespace zelt::testing {

// The span refers to `text`'s characters, which must outlive it.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class StringSink final : public ByteSink {
 public:
  Status write(std::span<const std::uint8_t> bytes) override {
    data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {};
  }
  std::string data;
};

}  // namespace zelt::testing
