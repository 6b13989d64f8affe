// What the fuzz targets share: the fuzzed bytes turned into a sealed archive,
// and the way a harness reports a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/scratch.hpp"

namespace zelt::fuzz {

// Writes the fuzzed bytes as the file `name` in `folder`, their last 32 bytes
// replaced by the digest of the others, so that the reader goes past its seal.
std::filesystem::path write_resealed(const testing::ScratchDir& folder, std::string_view name,
                                     const std::uint8_t* data, std::size_t size);

// Ends the process as a crash, so that libFuzzer keeps the input.
[[noreturn]] void finding(const std::string& what);

}  // namespace zelt::fuzz
