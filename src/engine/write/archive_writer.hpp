// Writing an archive into an open file: its header, the entry stream
// compressed as one solid stream, and the seal.
#pragma once

#include <cstdint>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/codecs/codecs.hpp"
#include "engine/format.hpp"
#include "engine/platform/platform.hpp"
#include "engine/write/entry_list.hpp"

namespace zelt {

struct PackTotals {
  std::uint64_t file_bytes = 0;
  std::uint32_t file_count = 0;
};

// The smallest power of two covering the data, from 1 MiB to 64 MiB, capped
// by the level: 1 MiB for Fast, 8 MiB for Balance, 64 MiB for Maximum.
std::uint32_t dictionary_size(std::uint64_t file_bytes, CompressionLevel level);

// Writes the archive of `entries`, in their order, into `file` and makes it
// durable; contents are read from below `inputs`. Returns the length before
// the seal.
Result<std::uint64_t> write_archive(platform::File& file, const std::vector<OsPath>& inputs,
                                    const OrderedEntries& entries, const PackTotals& totals,
                                    CompressionLevel level, ProgressObserver& observer,
                                    const EncoderTuning& tuning);

}  // namespace zelt
