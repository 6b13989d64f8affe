/*
 * Places an error by offsets from the bottom of the layout: text without a line break fills one
 * clipped box, other text is split at its first break between a shallower box and a child window.
 */
#include "error_panel.hpp"

#include <imgui.h>

#include "fonts.hpp"
#include "kit.hpp"

namespace zelt::ui {
namespace {

constexpr float LINE_SIZE = 14;

}  // namespace

void draw_error(std::string_view text, const Layout& layout) {
  const auto end_of_first = text.find('\n');
  if (end_of_first == std::string_view::npos) {
    clipped_error("error", {Layout::PAGE_LEFT, layout.h - 136, layout.page_right(), layout.h - 98},
                  text, ERROR_STYLE);
    return;
  }
  clipped_error("error", {Layout::PAGE_LEFT, layout.h - 142, layout.page_right(), layout.h - 118},
                text.substr(0, end_of_first), ERROR_STYLE);
  // Left of the buttons, above the status line.
  ImGui::SetCursorScreenPos({Layout::PAGE_LEFT, layout.h - 114});
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(1, 1, 1, 1));
  ImGui::PushStyleColor(
      ImGuiCol_Text, ImVec4(ERROR_RED.r / 255.0f, ERROR_RED.g / 255.0f, ERROR_RED.b / 255.0f, 1));
  ImGui::PushFont(font_of_size(LINE_SIZE));
  if (ImGui::BeginChild("further problems", {layout.w - 430 - Layout::PAGE_LEFT, 52})) {
    std::string_view rest = text.substr(end_of_first + 1);
    // For "a\nb\nc" this starts at "b\nc" and shows "b", then "c"; a line break at the very end
    // adds no blank row.
    while (!rest.empty()) {
      const auto end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      ImGui::TextUnformatted(line.data(), line.data() + line.size());
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  // Needed even when BeginChild returns false; the pops below match the one font and two colours
  // pushed.
  ImGui::EndChild();
  ImGui::PopFont();
  ImGui::PopStyleColor(2);
}

}  // namespace zelt::ui
