// The window icon: three flat diamonds on navy, 64 × 64 RGBA, rows from the top.
#pragma once

#include <cstdint>
#include <vector>

namespace zelt::ui {

inline constexpr int ICON_SIZE = 64;

std::vector<std::uint8_t> make_window_icon();

}  // namespace zelt::ui
