// The main screen: the sidebar, the page header, the card with its drop zone
// or list, the row under the card, the status area and the action and
// cancel buttons. Painted entirely every frame from AppState.
#pragma once

#include <cstddef>
#include <string>

#include "job.hpp"
#include "kit.hpp"
#include "state.hpp"

namespace zelt::ui {

// The regions of the screen for an inner area of w × h points.
struct Layout {
  float w = 0;
  float h = 0;

  Rect card() const { return {246, 111, w - 32, h - 228}; }
  float card_height() const { return h - 339; }
  float cx() const { return (w + 214) / 2; }
  float cy() const { return (h - 117) / 2; }
  // The rows that fit in the card below its top bar.
  std::size_t visible_rows() const;
};

// The layout of the toolkit's current display size.
Layout current_layout();

// Vertical centre of list row j.
inline float row_centre(std::size_t j) { return 193 + 45 * static_cast<float>(j); }

// The progress as a whole percentage, an exact half rounded to even: "37 %".
std::string percentage_text(float progress);

void draw_screen(AppState& state, bool busy, ShellServices& services);

// The toolkit's standard button in a layer of its own, over the action
// button's place; shown while busy.
void draw_cancel_button(AppState& state, const Layout& layout);

}  // namespace zelt::ui
