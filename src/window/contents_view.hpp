// The extract and verify pages' tree of the chosen archive: its rows, the
// keys that open, close and check them, the filter box and the action's
// amount.
#pragma once

#include <string>

#include "contents_tree.hpp"
#include "layout.hpp"
#include "state.hpp"

namespace zelt::ui {

// The tree's row centred on `y`: check box (on the extract page), the
// indent, "+" or "–" for a folder that holds something, icon, name, date
// and size. A click on the box or the sign acts on the row.
void draw_contents_row(AppState& state, const Layout& layout, ContentsTree::Row row, float y);

// Left closes the focused folder, Right opens it, Space checks or clears it.
void answer_contents_keys(AppState& state, ContentsTree::Row row);

// The filter box in the card's top bar: it narrows the tree as one types.
void draw_filter_box(AppState& state, const Layout& layout);

// The extract action's label: the amount checked when it is not everything.
std::string extract_action_text(const AppState& state);

// Whether the extract page has something to extract.
bool something_checked(const AppState& state);

}  // namespace zelt::ui
