#include "engine/name_blocks.hpp"

#include <algorithm>

namespace zelt {

std::uint32_t NameBlocks::add(std::string_view name) {
  if (blocks_.empty() || BLOCK_BYTES - block_used_ < name.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK_BYTES));
    block_used_ = 0;
  }
  std::copy(name.begin(), name.end(), blocks_.back().get() + block_used_);
  const auto place = static_cast<std::uint32_t>((blocks_.size() - 1) * BLOCK_BYTES + block_used_);
  block_used_ += name.size();
  return place;
}

std::string_view NameBlocks::name(std::uint32_t place, std::uint32_t size) const {
  // An empty name may lie just past the end of a full block, where there is
  // no block to point into.
  if (size == 0) return {};
  return {blocks_[place / BLOCK_BYTES].get() + place % BLOCK_BYTES, size};
}

}  // namespace zelt
