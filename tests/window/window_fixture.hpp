// A toolkit context with the window's fonts and no display: frames run from
// simulated pointer input, and the panel's draw list is read back as shapes.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "dialogs.hpp"
#include "fonts.hpp"
#include "frame.hpp"
#include "kit.hpp"
#include "state.hpp"

namespace zelt::ui {

// Answers dialogs from queued replies; cancels when none is queued.
struct FakeDialogs final : Dialogs {
  std::deque<std::vector<OsPath>> file_replies;
  std::deque<std::optional<OsPath>> archive_replies;
  std::deque<std::optional<OsPath>> folder_replies;
  std::deque<std::optional<OsPath>> save_replies;
  std::vector<std::string> folder_titles;
  std::vector<std::string> proposed_names;
  std::vector<OsPath> start_folders;  // of every dialog, in order

  template <typename T>
  static T next(std::deque<T>& replies) {
    if (replies.empty()) return T();
    T reply = std::move(replies.front());
    replies.pop_front();
    return reply;
  }
  std::vector<OsPath> open_files(const OsPath& start_folder) override {
    start_folders.push_back(start_folder);
    return next(file_replies);
  }
  std::optional<OsPath> open_archive(const OsPath& start_folder) override {
    start_folders.push_back(start_folder);
    return next(archive_replies);
  }
  std::optional<OsPath> pick_folder(std::string_view title, const OsPath& start_folder) override {
    start_folders.push_back(start_folder);
    folder_titles.emplace_back(title);
    return next(folder_replies);
  }
  std::optional<OsPath> save_archive(std::string_view default_name,
                                     const OsPath& start_folder) override {
    start_folders.push_back(start_folder);
    proposed_names.emplace_back(default_name);
    return next(save_replies);
  }
};

// What a job was started with, as the fake operation saw it.
struct StartedJob {
  JobKind kind;
  std::vector<OsPath> inputs;
  OsPath target;
  std::optional<OsPath> archive;
  CompressionLevel level;
  std::vector<std::string> names;
};

// One painted piece: consecutive vertices of one colour, either plain shapes
// or glyphs of text.
struct Shape {
  ImU32 color;
  bool glyphs;
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  friend bool operator==(const Shape& a, const Shape& b) {
    return a.color == b.color && a.glyphs == b.glyphs && a.min.x == b.min.x && a.min.y == b.min.y &&
           a.max.x == b.max.x && a.max.y == b.max.y;
  }
};

// Paths of entries that do not exist, which the list shows as files.
inline std::vector<OsPath> numbered_paths(int count) {
  std::vector<OsPath> paths;
  for (int i = 0; i < count; ++i) paths.emplace_back("/nonexistent/entry" + std::to_string(i));
  return paths;
}

inline ImU32 packed(Color c) { return IM_COL32(c.r, c.g, c.b, c.a); }
// The colour as painted while the page is disabled.
inline ImU32 faded(Color c) {
  return IM_COL32(c.r, c.g, c.b, static_cast<int>(c.a * ImGui::GetStyle().DisabledAlpha + 0.5f));
}

class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    ImGui::StyleColorsLight();
    // Without anti-aliased fringes every shape's vertices lie on its outline.
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
    fonts.emplace(io, 1.0f, nullptr);
    frame();  // the panel exists from now on, so the pointer can hover it
  }
  ~WindowFixture() override {
    release_job = true;
    while (state.busy()) run_frame_now();
    fonts.reset();
    ImGui::DestroyContext();
  }

  // Runs one frame at the current size and pointer, and takes one key.
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {width, height};
    io.DeltaTime = delta;
    io.MousePos = pointer;
    io.MouseDown[0] = pressed;
    io.MouseWheel = wheel;
    wheel = 0;
    const bool took_input = !input.empty();
    // Unless a test asks for it, a chosen archive counts as listed: no
    // listing job runs beside the one the test starts.
    if (!lists_archives) state.contents_of = state.archive;
    ImGui::NewFrame();
    closing = run_frame(state, take_frame_input(input), services);
    ImGui::Render();
    another = settling.another_frame(took_input, !input.empty());
  }
  // Runs frames as the shell does after one wake: until the screen settles.
  void settle() {
    do {
      frame();
    } while (another);
  }
  // A move to (x, y), a press and its release that reach the shell in one
  // wake: the press comes with the first frame, the release with the next.
  void click_in_one_wake(float x, float y) {
    pointer = {x, y};
    pressed = true;
    frame();
    pressed = false;
    settle();
  }
  void press_keys(std::vector<KeyPress> keys) {
    input.keys = std::move(keys);
    settle();
  }
  void press_key(Key key, bool shift = false) { press_keys({{key, shift}}); }
  // A frame, the glyphs it asked for added to the atlas, and the frame that
  // shows them, as the shell runs them.
  void frame_with_glyphs() {
    frame();
    fonts->add_requested_glyphs();
    frame();
  }
  void run_frame_now() {
    frame();
    std::this_thread::yield();
  }
  void hover(float x, float y) {
    pointer = {x, y};
    settle();
  }
  // Press and release over (x, y), one frame each.
  void click(float x, float y) {
    hover(x, y);
    pressed = true;
    frame();
    pressed = false;
    frame();
  }
  void scroll_down() {
    wheel = -1;
    frame();
  }
  void run_until_idle() {
    for (int i = 0; i < 1000000 && state.busy(); ++i) run_frame_now();
    ASSERT_FALSE(state.busy());
  }

  std::vector<Shape> shapes(const char* window = "panel") const {
    std::vector<Shape> found;
    const ImGuiWindow* panel = ImGui::FindWindowByName(window);
    if (panel == nullptr) return found;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (const ImDrawVert& v : panel->DrawList->VtxBuffer) {
      const bool glyph = v.uv.x != white.x || v.uv.y != white.y;
      if (found.empty() || found.back().color != v.col || found.back().glyphs != glyph) {
        found.push_back({v.col, glyph, v.pos, v.pos});
      }
      Shape& shape = found.back();
      shape.min = ImMin(shape.min, v.pos);
      shape.max = ImMax(shape.max, v.pos);
    }
    return found;
  }
  // The plain shapes of this colour, in painting order.
  std::vector<Shape> fills(ImU32 color) const {
    std::vector<Shape> found;
    for (const Shape& s : shapes()) {
      if (s.color == color && !s.glyphs) found.push_back(s);
    }
    return found;
  }
  std::vector<Shape> texts(ImU32 color) const {
    std::vector<Shape> found;
    for (const Shape& s : shapes()) {
      if (s.color == color && s.glyphs) found.push_back(s);
    }
    return found;
  }
  // The focus ring of this colour inside the rectangle: an outline 3 points
  // in, its stroke 2 points wide.
  bool has_ring(ImU32 color, Rect r) const {
    for (const Shape& s : fills(color)) {
      if (std::abs(s.min.x - (r.x0 + 2.5f)) < 0.6f && std::abs(s.min.y - (r.y0 + 2.5f)) < 0.6f &&
          std::abs(s.max.x - (r.x1 - 2.5f)) < 0.6f && std::abs(s.max.y - (r.y1 - 2.5f)) < 0.6f)
        return true;
    }
    return false;
  }
  bool has_fill(ImU32 color, Rect r) const {
    for (const Shape& s : fills(color)) {
      if (near(s.min.x, r.x0) && near(s.min.y, r.y0) && near(s.max.x, r.x1) && near(s.max.y, r.y1))
        return true;
    }
    return false;
  }
  static bool near(float a, float b) { return std::abs(a - b) < 0.01f; }

  // The characters painted in a colour with their centre inside the
  // region, read back from where their glyphs lie in the atlas; lent
  // code points and the box U+E000 appear as drawn. Blank characters paint
  // nothing and so are missing.
  std::u32string painted_text(ImU32 color, Rect region, const char* window = "panel") const {
    std::u32string text;
    const ImGuiWindow* painted = ImGui::FindWindowByName(window);
    if (painted == nullptr) return text;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImVector<ImDrawVert>& v = painted->DrawList->VtxBuffer;
    for (int i = 0; i < v.Size;) {
      if (v[i].uv.x == white.x && v[i].uv.y == white.y) {
        ++i;
        continue;
      }
      // A glyph: four corners, the top-left one first.
      const Point centre{(v[i].pos.x + v[i + 2].pos.x) / 2, (v[i].pos.y + v[i + 2].pos.y) / 2};
      if (v[i].col == color && region.contains(centre)) text += glyph_at(v[i].uv);
      i += 4;
    }
    return text;
  }
  static char32_t glyph_at(ImVec2 uv) {
    for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
      for (const ImFontGlyph& glyph : font->Glyphs) {
        if (glyph.U0 == uv.x && glyph.V0 == uv.y) return glyph.Codepoint;
      }
    }
    return 0;
  }

  bool tooltip_shown() const {
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip != nullptr && tip->Active;
  }

  // A job that runs until released or cancelled, reporting progress.
  JobOperation held_operation() {
    return [this](const Job& job, ProgressObserver& observer) -> Result<Report> {
      {
        const std::lock_guard lock(started_mutex);
        started.push_back({job.kind, job.inputs, job.target, job.archive, job.level, job.names});
      }
      while (!release_job) {
        if (Status answer = observer.progress(0.5f, "a.txt"); !answer) return fail(answer.error());
        std::this_thread::yield();
      }
      return Report{job.kind == JobKind::Test ? *job.archive : job.target, {"a", "b"}, 10, 4, 2};
    };
  }
  StartedJob last_started() {
    const std::lock_guard lock(started_mutex);
    return started.back();
  }

  std::optional<WindowFonts> fonts;
  float delta = 1.0f / 60;  // seconds per frame
  float width = 976;
  float height = 700;
  ImVec2 pointer{-1, -1};
  bool pressed = false;
  float wheel = 0;
  FrameInput input;
  FrameSettling settling;
  bool another = false;
  bool closing = false;
  AppState state;
  FakeDialogs dialogs;
  std::atomic<bool> release_job = true;
  bool lists_archives = false;  // chosen archives start their listing jobs
  std::mutex started_mutex;     // the test's own bookkeeping across the worker thread
  std::vector<StartedJob> started;
  std::vector<OsPath> shown_in_file_manager;
  bool file_manager_found = true;
  ShellServices services{dialogs, [] {}, held_operation(),
                         [this](const OsPath& item) {
                           shown_in_file_manager.push_back(item);
                           return file_manager_found;
                         }};
};

}  // namespace zelt::ui
