// SHA-256 for tests, computed apart from the engine's own digest code.
#pragma once

#include <array>
#include <string_view>

namespace zelt::testing {

std::array<unsigned char, 32> sha256_of(std::string_view bytes);

}  // namespace zelt::testing
