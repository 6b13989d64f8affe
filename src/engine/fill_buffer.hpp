// Filling a buffer from a source that hands out bytes a part at a time: the
// one loop behind File::read_exact and the format's read_exact.
#pragma once

#include <cstdint>
#include <span>

#include "zelt/engine.hpp"
#include "engine/errors.hpp"
#include "engine/forward.hpp"

namespace zelt {

// Calls `source.read_some` until `buffer` is full; a read of nothing before
// then fails with end_of_data().
template <typename Source>
Status fill_buffer(Source& source, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    ZELT_ASSIGN_OR_RETURN(auto got, source.read_some(buffer));
    if (got == 0) return fail(end_of_data());
    buffer = buffer.subspan(got);
  }
  return {};
}

}  // namespace zelt
