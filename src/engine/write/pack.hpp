// The pack pass: the inputs collected, checked, ordered and written into a
// temporary file that takes the archive's name once it is sealed.
#pragma once

#include <vector>

#include "zelt/engine.hpp"
#include "engine/codecs/codecs.hpp"
#include "engine/format.hpp"
#include "engine/write/archive_writer.hpp"
#include "engine/write/entry_list.hpp"

namespace zelt {

// Sums the file entries, refusing names over MAX_TOTAL_NAME_BYTES together
// ("Превышен лимит имён") and contents over MAX_TOTAL_CONTENT_BYTES
// ("Лимит 1 ТиБ"; exactly the limit is allowed).
Result<PackTotals> count_totals(const EntryList& entries);

// Packs `inputs` into the archive `output`; `pack` runs it.
Result<Report> pack_archive(const std::vector<OsPath>& inputs, const OsPath& output,
                            CompressionLevel level, ProgressObserver& observer,
                            const EncoderTuning& tuning);

}  // namespace zelt
