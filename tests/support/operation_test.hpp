// What the tests of pack, test, list and extract share: the helpers they
// build inputs and archives with and watch the operations through, and the
// texts of the failures they expect, written out as the user reads them.
#pragma once

#include <cstdint>
#include <string>

#include "zelt/engine.hpp"
#include "support/archive_builder.hpp"
#include "support/recording_observer.hpp"
#include "support/scratch.hpp"
#include "support/snapshot.hpp"
#include "support/system.hpp"

namespace zelt::testing {

constexpr std::uint64_t MIB = 1 << 20;
// 100-ns ticks from 0001-01-01 to 1970-01-01: version 2 counts its times
// from year one.
constexpr std::uint64_t V2_EPOCH_TICKS = 621355968000000000ull;

inline const EngineError CANCELLED = EngineError::message("Операция отменена");
inline const std::string SEAL_MISMATCH = "Архив повреждён. SHA-256 не совпадает";

}  // namespace zelt::testing
