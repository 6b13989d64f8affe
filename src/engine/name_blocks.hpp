// Names kept end to end in blocks of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/format.hpp"

namespace zelt {

// Names of up to MAX_NAME_BYTES bytes, at most MAX_TOTAL_NAME_BYTES in all,
// each found again by the place `add` gives it. A growing store never moves
// a name: it opens a new block when the last has no room left.
class NameBlocks {
 public:
  // A block holds at least 32 of the longest names, so that the space left
  // at the end of a block wastes at most one name in 32; 64 MiB of names
  // then need at most about 66 MiB of blocks, whose places fit 32 bits.
  static constexpr std::size_t BLOCK_BYTES = 32 * MAX_NAME_BYTES;

  // Copies `name` in and returns its place.
  std::uint32_t add(std::string_view name);
  // The name of `size` bytes that `add` placed at `place`.
  std::string_view name(std::uint32_t place, std::uint32_t size) const;
  // The blocks held, BLOCK_BYTES each.
  std::uint64_t memory_bytes() const { return blocks_.size() * std::uint64_t{BLOCK_BYTES}; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_used_ = 0;  // bytes used in the last block
};

}  // namespace zelt
