/*
 * Runs one frame of the window and decides whether another must follow. take_frame_input() takes a
 * share of the waiting input, and run_frame() applies it to the state, paints the panel and tells
 * whether the window may close. After rendering, another_frame() compares a hash of the draw data
 * with that of the frame before, so that drawing can stop once the picture no longer changes.
 */
#include "frame.hpp"

#include <cstring>

#include <imgui.h>

#include "paths.hpp"
#include "screen.hpp"

namespace zelt::ui {
namespace {

void take_dropped(AppState& state, std::vector<OsPath> dropped) {
  // Empty paths go first, so that the test for a single path below counts only usable ones.
  std::erase_if(dropped, [](const OsPath& path) { return path.empty(); });
  if (dropped.empty()) return;
  // Only a lone archive switches the page. Two archives dropped together leave it as it is.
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
  // The counts must match the pushes above: three style variables and one colour.
  ImGui::PopStyleVar(3);
}

// FNV-1a over the bytes of every draw command of the frame just rendered.
class PictureHash {
 public:
  template <typename T>
  void add(const T* data, std::size_t count) {
    // The raw bytes are hashed, so a type with padding would bring in undefined values. That is
    // why callers pass vertices and commands field by field.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count * sizeof(T); ++i) hash_ = (hash_ ^ bytes[i]) * PRIME;
  }
  template <typename T>
  void add(const T& value) {
    add(&value, 1);
  }
  std::uint64_t value() const { return hash_; }

 private:
  static constexpr std::uint64_t PRIME = 0x100000001b3;
  std::uint64_t hash_ = 0xcbf29ce484222325;
};

std::uint64_t picture_of_last_render() {
  PictureHash hash;
  const ImDrawData* data = ImGui::GetDrawData();
  // Before anything has been rendered the hash is just its starting value.
  if (data == nullptr) return hash.value();
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    for (const ImDrawVert& v : list.VtxBuffer) {
      hash.add(v.pos);
      hash.add(v.uv);
      hash.add(v.col);
    }
    hash.add(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      hash.add(cmd.ClipRect);
      hash.add(cmd.ElemCount);
    }
  }
  return hash.value();
}

// Input the toolkit took in this frame: the pointer moved, a button went
// down or up, or the wheel turned.
bool pointer_input() {
  const ImGuiIO& io = ImGui::GetIO();
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) {
    if (io.MouseClicked[b] || io.MouseReleased[b]) return true;
  }
  return io.MouseWheel != 0 || io.MouseWheelH != 0 || io.MouseDelta.x != 0 || io.MouseDelta.y != 0;
}

}  // namespace

// Close requests and dropped paths are handed over whole, but only one key press per frame, so
// that each press acts on the focus the one before it left. Three waiting presses take three
// frames.
FrameInput take_frame_input(FrameInput& pending) {
  FrameInput taken;
  taken.close_requested = std::exchange(pending.close_requested, false);
  taken.dropped = std::exchange(pending.dropped, {});
  if (!pending.keys.empty()) {
    taken.keys.push_back(pending.keys.front());
    pending.keys.erase(pending.keys.begin());
  }
  return taken;
}

bool run_frame(AppState& state, FrameInput input, ShellServices& services) {
  take_in_messages(state);
  // A chosen target waits until the running job has ended. The exchange clears it, so it starts
  // one job only.
  if (state.pending_target && !state.busy()) {
    const OsPath target = *std::exchange(state.pending_target, std::nullopt);
    start_job_with_target(state, services, target);
  }
  // Read after the messages and the possible start of a job, then kept for the whole frame, so
  // that input, painting and the result agree.
  const bool busy = state.busy();
  const std::optional<KeyPress> key =
      input.keys.empty() ? std::nullopt : std::optional(input.keys.front());
  // A click anywhere takes the focus away; a click on a row gives it back.
  FocusFrame keyboard(key, ImGui::IsMouseClicked(0) ? NO_FOCUS : state.focus);
  // During a job, closing and Escape only ask it to cancel, and the window stays open. The job's
  // cancel flag must exist whenever the state is busy.
  if (busy && (input.close_requested || keyboard.key_is(Key::Escape))) {
    state.cancel_requested->store(true);
    if (input.close_requested) state.close_refused = true;
  }
  // Paths dropped during a job or in job mode are discarded, not kept for a later frame.
  if (!busy && !state.job_mode) take_dropped(state, std::move(input.dropped));
  paint_panel(state, busy, services);
  if (busy) draw_cancel_button(state, current_layout());
  // Taken after painting, because a click on a row sets the focus while the row is drawn.
  state.focus = keyboard.next_focus();
  return input.close_requested && !busy;
}

// Call it after rendering, as it reads the finished draw data.
bool FrameSettling::another_frame(bool took_input, bool input_waits) {
  const ImGuiIO& io = ImGui::GetIO();
  const std::uint64_t picture = picture_of_last_render();
  const bool resized = io.DisplaySize.x != last_width_ || io.DisplaySize.y != last_height_;
  const bool unsettled = took_input || resized || pointer_input() || picture != last_picture_;
  last_picture_ = picture;
  last_width_ = io.DisplaySize.x;
  last_height_ = io.DisplaySize.y;
  // The remembered picture and size are already updated here, so the next call compares with this
  // frame. Waiting input always gets its frame and does not count towards the limit.
  if (input_waits) return true;
  // The counter rises only on unsettled frames. On reaching MOST_FRAMES it stops the redrawing
  // even if the picture still changes, and starts again from zero.
  if (!unsettled || ++unsettled_frames_ >= MOST_FRAMES) {
    unsettled_frames_ = 0;
    return false;
  }
  return true;
}

}  // namespace zelt::ui
