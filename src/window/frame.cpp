#include "frame.hpp"

#include <imgui.h>

#include "paths.hpp"

namespace zelt::ui {
namespace {

void take_dropped(AppState& state, std::vector<OsPath> dropped) {
  std::erase_if(dropped, [](const OsPath& path) { return path.empty(); });
  if (dropped.empty()) return;
  if (dropped.size() == 1 && has_zelt_extension(dropped.front())) state.page = ExtractPage;
  add_paths(state, std::move(dropped));
}

// The panel covers the whole inner area without any margin, on PAGE_BG.
void paint_panel(AppState& state, bool busy, ShellServices& services) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(PAGE_BG.r, PAGE_BG.g, PAGE_BG.b, 255));
  constexpr ImGuiWindowFlags panel =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("panel", nullptr, panel);
  draw_screen(state, busy, services);
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
}

}  // namespace

bool run_frame(AppState& state, FrameInput input, ShellServices& services) {
  take_in_messages(state);
  const bool busy = state.busy();
  if (busy && input.close_requested) state.cancel_requested->store(true);
  if (!busy) take_dropped(state, std::move(input.dropped));
  paint_panel(state, busy, services);
  if (busy) draw_cancel_button(state, current_layout());
  return input.close_requested && !busy;
}

}  // namespace zelt::ui
