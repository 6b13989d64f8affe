// The rules pack applies to the collected entries before it writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine.hpp"
#include "engine/codecs/codecs.hpp"
#include "engine/format.hpp"

namespace zelt {

struct PackTotals {
  std::uint64_t file_bytes = 0;
  std::uint32_t file_count = 0;
};

// Sums the file entries, refusing names over MAX_TOTAL_NAME_BYTES together
// ("Превышен лимит имён") and contents over MAX_TOTAL_CONTENT_BYTES
// ("Лимит 1 ТиБ"; exactly the limit is allowed).
Result<PackTotals> count_totals(const std::vector<ArchiveEntry>& entries);

// Orders entries for the solid stream: folders before files, folders by
// depth, then by lower-case extension, archive name and collection order,
// so files of one type lie together whatever folder they come from.
void sort_entries(std::vector<ArchiveEntry>& entries);

// The smallest power of two covering the data, from 1 MiB to 64 MiB, capped
// by the level: 1 MiB for Fast, 8 MiB for Balance, 64 MiB for Maximum.
std::uint32_t dictionary_size(std::uint64_t file_bytes, CompressionLevel level);

// pack, with the encoder's workers as the caller tunes them (tests).
Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer, const EncoderTuning& tuning);

}  // namespace zelt
