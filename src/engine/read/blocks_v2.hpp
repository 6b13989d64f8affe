// Version-2 content blocks: stored, the LZ byte code, or raw Deflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/format.hpp"

namespace zelt {

// Reads one block (method byte, u32 stored length, payload) from `source` and
// returns exactly `expected` content bytes (1 to V2_BLOCK_BYTES), or the
// block's error. A block never needs anything from an earlier one.
Result<std::vector<std::uint8_t>> read_block(ByteSource& source, std::size_t expected);

}  // namespace zelt
