// pack with the encoder's workers as the caller tunes them: their number
// fixed, and faults injected where an allocation, a thread or a segment
// would fail. For the tests and the benchmarks; the front ends call the
// pack of zelt/engine.hpp, which leaves the tuning to the machine.
#pragma once

#include <vector>

#include "zelt/engine.hpp"
#include "engine/codecs/codecs.hpp"

namespace zelt {

// pack, with `tuning` in place of the machine's.
Result<Report> pack(const std::vector<OsPath>& inputs, const OsPath& output, CompressionLevel level,
                    ProgressObserver& observer, const EncoderTuning& tuning);

}  // namespace zelt
