// The main screen: the sidebar, the page header, the card with its drop zone
// or list, the row under the card, the status area and the action and
// cancel buttons. Painted entirely every frame from AppState.
#pragma once

#include <string>

#include "job.hpp"
#include "kit.hpp"
#include "layout.hpp"
#include "state.hpp"

namespace zelt::ui {

// The progress as a whole percentage, an exact half rounded to even: "37 %".
std::string percentage_text(float progress);

void draw_screen(AppState& state, bool busy, ShellServices& services);

// The toolkit's standard button in a layer of its own, over the action
// button's place; shown while busy.
void draw_cancel_button(AppState& state, const Layout& layout);

}  // namespace zelt::ui
