// An error in the status area. One whose text runs over several lines, as a
// pack's with every item it refused does, shows its first line as any error
// and the others in a panel that scrolls.
#pragma once

#include <string_view>

#include "layout.hpp"

namespace zelt::ui {

void draw_error(std::string_view text, const Layout& layout);

}  // namespace zelt::ui
