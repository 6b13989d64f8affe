/*
 * Computes the layout values that need rounding or the toolkit's current display size.
 */
#include "layout.hpp"

#include <cmath>

#include <imgui.h>

namespace zelt::ui {

std::size_t Layout::visible_rows() const {
  // At h = 720, (381 - 72) / 45 = 6.87 gives 6 whole rows.
  const float rows = std::floor((card_height() - 72) / ROW_HEIGHT);
  return rows > 0 ? static_cast<std::size_t>(rows) : 0;
}

Layout current_layout() {
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  return {size.x, size.y};
}

}  // namespace zelt::ui
