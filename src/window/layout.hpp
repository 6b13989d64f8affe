// Where the pieces of the screen sit, in points from the top-left corner of
// the inner area. What hangs from the left and top edges stays in place; what
// hangs from the right and bottom edges follows the window's size.
#pragma once

#include <cstddef>

#include "kit.hpp"

namespace zelt::ui {

struct Layout {
  static constexpr float SIDEBAR_WIDTH = 212;
  static constexpr float SIDEBAR_TEXT_LEFT = 26;
  // The sidebar's page items, one below the other.
  static constexpr float SIDEBAR_ITEM_TOP = 140;
  static constexpr float SIDEBAR_ITEM_PITCH = 54;
  static constexpr float SIDEBAR_ITEM_HEIGHT = 45;
  // The page header, the card, the row under the card and the status area
  // share their left edge; the card and the status area end this far from
  // the right edge.
  static constexpr float PAGE_LEFT = 246;
  static constexpr float PAGE_RIGHT_MARGIN = 32;
  static constexpr float CARD_TOP = 111;
  // The buttons on the card above the list.
  static constexpr float TOP_BAR_LEFT = 261;
  static constexpr float TOP_BAR_TOP = 125;
  static constexpr float TOP_BAR_BOTTOM = 161;
  // The list: its rows, their separators and the focus ring start at
  // LIST_LEFT; the first row is centred on FIRST_ROW_CENTRE.
  static constexpr float LIST_LEFT = 258;
  static constexpr float LIST_TOP = 171;
  static constexpr float FIRST_ROW_CENTRE = 193;
  static constexpr float ROW_HEIGHT = 45;
  static constexpr float SCROLL_TRACK_TOP = 180;
  // The drop zone's buttons, below the card's centre.
  static constexpr float DROP_BUTTON_TOP = 33;
  static constexpr float DROP_BUTTON_HEIGHT = 42;

  float w = 0;
  float h = 0;

  static Rect sidebar_item(int j) {
    const float top = SIDEBAR_ITEM_TOP + SIDEBAR_ITEM_PITCH * static_cast<float>(j);
    return {15, top, 197, top + SIDEBAR_ITEM_HEIGHT};
  }
  float page_right() const { return w - PAGE_RIGHT_MARGIN; }
  Rect card() const { return {PAGE_LEFT, CARD_TOP, page_right(), h - 228}; }
  float card_height() const { return h - 339; }
  float cx() const { return (w + 214) / 2; }
  float cy() const { return (h - 117) / 2; }
  // A drop-zone button from x0 to x1 about the card's centre.
  Rect drop_button(float x0, float x1) const {
    const float top = cy() + DROP_BUTTON_TOP;
    return {cx() + x0, top, cx() + x1, top + DROP_BUTTON_HEIGHT};
  }
  // The rows that fit in the card below its top bar.
  std::size_t visible_rows() const;
  // A button of the card's top bar from x0 to x1.
  static Rect top_bar_button(float x0, float x1) { return {x0, TOP_BAR_TOP, x1, TOP_BAR_BOTTOM}; }
  // The status area's last line: the percentage, the result or the count.
  float status_line() const { return h - 46; }
  // The action button's place, which the cancel button takes during a job.
  static constexpr float ACTION_BUTTON_WIDTH = 232;
  static constexpr float ACTION_BUTTON_HEIGHT = 49;
  Rect action_button() const { return {w - 264, h - 71, page_right(), h - 22}; }
  Rect show_button() const { return {w - 416, h - 71, w - 272, h - 22}; }
};

// The layout of the toolkit's current display size.
Layout current_layout();

// Vertical centre of list row j.
inline float row_centre(std::size_t j) {
  return Layout::FIRST_ROW_CENTRE + Layout::ROW_HEIGHT * static_cast<float>(j);
}

}  // namespace zelt::ui
