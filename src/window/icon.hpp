// The window icon: three flat diamonds on navy, 64 × 64 RGBA, rows from the top.
#pragma once

#include <cstdint>
#include <vector>

namespace zelt::ui {

inline constexpr int ICON_SIZE = 64;

std::vector<std::uint8_t> make_window_icon();

// The icon at `size` × `size` pixels, made from the drawn one: each pixel
// averages the pixels it covers (shrinking) or takes the one it falls in
// (growing), so flat colours stay exact.
std::vector<std::uint8_t> make_window_icon(int size);

// The sizes the window hands the system for its title bar, taskbar and
// window switcher, which pick the nearest.
inline constexpr int WINDOW_ICON_SIZES[] = {16, 24, 32, 48, 64, 256};

}  // namespace zelt::ui
