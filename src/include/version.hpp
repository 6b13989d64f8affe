// The program's version, as the window shows it and `zelt --version` prints
// it. The build reads it from here for the package's version as well.
#pragma once

#include <string_view>

namespace zelt {

inline constexpr std::string_view VERSION = "1.0.19.12.26.2.beta";

}  // namespace zelt
