#include "kit.hpp"

#include <algorithm>
#include <cfloat>
#include <optional>
#include <string>

#include <imgui.h>

#include "zelt/engine.hpp"
#include "zelt/text.hpp"
#include "fit.hpp"
#include "fonts.hpp"
#include "keyboard.hpp"
#include "shaping.hpp"

namespace zelt::ui {
namespace {

constexpr float BUTTON_RADIUS = 9;
constexpr float ICON_RADIUS = 3;
constexpr float SMALL_RADIUS = 2;
constexpr float PROGRESS_HEIGHT = 6;
constexpr float FOCUS_RING_WIDTH = 2;
constexpr float FOCUS_RING_INSET = 3;
constexpr double HOVER_SCALE = 0.86;
constexpr std::uint8_t HOVER_ALPHA = 219;  // 0.86 coverage: 255 * 0.86 rounded
constexpr float TOOLTIP_MARGIN = 8;        // between a tooltip and the window's edges
const ImVec2 TOOLTIP_PADDING{10, 6};

// Through the style's alpha, so that the disabled look fades what we paint
// exactly as it fades the toolkit's own widgets.
ImU32 to_imgui(Color c) {
  return ImGui::GetColorU32(ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
}

ImVec2 to_imgui(Point p) { return {p.x, p.y}; }

// In double precision: products such as 225 × 0.54 + 0.5 land exactly on a
// whole number, which single precision can miss by one below.
std::uint8_t scale_channel(std::uint8_t channel, double factor) {
  return static_cast<std::uint8_t>(std::clamp(channel * factor + 0.5, 0.0, 255.0));
}

ImDrawList& canvas() { return *ImGui::GetWindowDrawList(); }

ImGuiID id_of(std::string_view key) { return ImGui::GetID(key.data(), key.data() + key.size()); }

// The toolkit asserts that an item has an area; a rectangle squeezed to
// nothing keeps a sliver.
constexpr float LEAST_EXTENT = 0.001f;

ImVec2 extent_of(Rect rect) {
  return {std::max(rect.x1 - rect.x0, LEAST_EXTENT), std::max(rect.y1 - rect.y0, LEAST_EXTENT)};
}

// An item over the rectangle that the pointer can press, hold and release:
// true when a click on it was released this frame.
bool add_invisible_button(std::string_view key, Rect rect) {
  ImGui::SetCursorScreenPos({rect.x0, rect.y0});
  return ImGui::InvisibleButton(std::string(key).c_str(), extent_of(rect));
}

// An item over the rectangle that only tells whether the pointer is on it.
void add_area(Rect rect) {
  ImGui::SetCursorScreenPos({rect.x0, rect.y0});
  ImGui::Dummy(extent_of(rect));
}

// How many DisabledScopes that disable are open.
int disabled_depth = 0;
// The item whose press came before it was shown. It stays the toolkit's
// active item until the button goes up, and its click counts for nothing.
ImGuiID lost_press = 0;

// The key under which the window's storage keeps the frame in which a
// dialog closed.
ImGuiID dialog_closed_key() { return ImGui::GetID("dialog closed"); }

ImVec2 text_extent(std::string_view shown, float size) {
  return font_of_size(size)->CalcTextSizeA(size, FLT_MAX, 0, shown.data(),
                                           shown.data() + shown.size());
}

void paint_text(Point at, std::string_view content, const TextStyle& style) {
  const std::string shown = drawable_text(content, style.size);
  const ImVec2 extent = text_extent(shown, style.size);
  const float left = style.anchor == Anchor::Centre ? at.x - extent.x / 2 : at.x;
  canvas().AddText(font_of_size(style.size), style.size, {left, at.y - extent.y / 2},
                   to_imgui(style.color), shown.data(), shown.data() + shown.size());
}

// How long the pointer has rested on which shortened text, and when a frame
// is due for its tooltip.
struct Resting {
  ImGuiID id = 0;
  int last_frame = -1;
  double since = 0;
  int tooltip_frame = -1;  // the last frame that showed its tooltip
};
Resting resting;
// The frame that found a tooltip waiting, and the seconds until it is due.
struct Due {
  int frame = -1;
  float seconds = 0;
};
Due tooltip_due;

// The whole text in a box of its own over the shortened one, wrapped to
// stay inside the window.
void show_tooltip(Rect rect, std::string_view content, float size) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const std::string shown = drawable_text(content, size);
  const float wrap = std::max(1.0f, display.x - 2 * (TOOLTIP_MARGIN + TOOLTIP_PADDING.x));
  const ImVec2 extent = font_of_size(size)->CalcTextSizeA(size, FLT_MAX, wrap, shown.data(),
                                                          shown.data() + shown.size());
  const float box_w = extent.x + 2 * TOOLTIP_PADDING.x;
  const float box_h = extent.y + 2 * TOOLTIP_PADDING.y;
  const float x = std::max(
      TOOLTIP_MARGIN, std::min(rect.x0 - TOOLTIP_PADDING.x, display.x - TOOLTIP_MARGIN - box_w));
  const float y = std::max(TOOLTIP_MARGIN, std::min((rect.y0 + rect.y1 - box_h) / 2,
                                                    display.y - TOOLTIP_MARGIN - box_h));
  ImGui::SetNextWindowPos({x, y});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {TOOLTIP_PADDING.x, TOOLTIP_PADDING.y});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 4);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, to_imgui(WHITE));
  ImGui::PushStyleColor(ImGuiCol_Border, to_imgui(HOVER_LIGHT));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(INK));
  ImGui::BeginTooltip();
  ImGui::PushFont(font_of_size(size));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
  ImGui::EndTooltip();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(2);
}

// Paints `shown`, the fitted form of `content`, and offers the whole text
// once the pointer has rested on a shortened one for TOOLTIP_DELAY.
void fitted_line(std::string_view key, Rect rect, std::string_view content,
                 const std::string& shown, TextStyle style) {
  style.anchor = Anchor::Left;
  // A right-to-left text starts at the right, where its reader looks first.
  const float left = right_to_left(utf8_to_code_points(content))
                         ? std::max(rect.x0, rect.x1 - text_width(shown, style.size))
                         : rect.x0;
  paint_text({left, (rect.y0 + rect.y1) / 2}, shown, style);
  if (shown == content || !pointer_in(rect)) return;
  const ImGuiID id = id_of(key);
  add_area(rect);
  // Hovering a disabled item reports false, so no tooltip shows while busy.
  if (!ImGui::IsItemHovered()) return;
  const int frame = ImGui::GetFrameCount();
  const bool went_on =
      resting.id == id && (resting.last_frame == frame - 1 || resting.last_frame == frame);
  if (!went_on) resting = {id, frame, ImGui::GetTime()};
  resting.last_frame = frame;
  const double waited = ImGui::GetTime() - resting.since;
  if (waited < TOOLTIP_DELAY) {
    tooltip_due = {frame, static_cast<float>(TOOLTIP_DELAY - waited)};
    return;
  }
  show_tooltip(rect, content, style.size);
  // The toolkit lays a new tooltip out unseen in its first frame, which
  // paints nothing new: the frame that shows it is due at once.
  if (resting.tooltip_frame != frame - 1 && resting.tooltip_frame != frame)
    tooltip_due = {frame, 0};
  resting.tooltip_frame = frame;
}

}  // namespace

float text_width(std::string_view content, float size) {
  return text_extent(drawable_text(content, size), size).x;
}

PremultipliedColor hover_fill(Color fill) {
  if (fill == PAGE_BG || fill == WHITE) {
    return {HOVER_LIGHT.r, HOVER_LIGHT.g, HOVER_LIGHT.b, HOVER_LIGHT.a};
  }
  return {scale_channel(fill.r, HOVER_SCALE), scale_channel(fill.g, HOVER_SCALE),
          scale_channel(fill.b, HOVER_SCALE), HOVER_ALPHA};
}

PremultipliedColor scaled(Color color, double factor) {
  return {scale_channel(color.r, factor), scale_channel(color.g, factor),
          scale_channel(color.b, factor), scale_channel(color.a, factor)};
}

Color straight(PremultipliedColor c) {
  if (c.a == 0) return {0, 0, 0, 0};
  const auto unscale = [&](std::uint8_t channel) {
    return static_cast<std::uint8_t>(std::min(255, (channel * 255 + c.a / 2) / c.a));
  };
  return {unscale(c.r), unscale(c.g), unscale(c.b), c.a};
}

bool pointer_in(Rect rect) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  return rect.contains({mouse.x, mouse.y});
}

void fill_rect(Rect rect, float radius, Color color) {
  canvas().AddRectFilled({rect.x0, rect.y0}, {rect.x1, rect.y1}, to_imgui(color), radius);
}

void line(Point from, Point to, float width, Color color) {
  canvas().AddLine(to_imgui(from), to_imgui(to), to_imgui(color), width);
}

void text(Point at, std::string_view content, TextStyle style) { paint_text(at, content, style); }

IdScope::IdScope(int index) { ImGui::PushID(index); }

IdScope::IdScope(std::string_view name) { ImGui::PushID(name.data(), name.data() + name.size()); }

IdScope::~IdScope() { ImGui::PopID(); }

DisabledScope::DisabledScope(bool disabled) : disabled_(disabled) {
  ImGui::BeginDisabled(disabled);
  if (disabled_) ++disabled_depth;
}

DisabledScope::~DisabledScope() {
  if (disabled_) --disabled_depth;
  ImGui::EndDisabled();
}

bool button(std::string_view key, Rect rect, std::string_view label, ButtonLook look,
            bool tab_stop) {
  const bool clicked = add_invisible_button(key, rect);
  const bool hovered = ImGui::IsItemHovered();
  const ItemKeys keys = item_keys(key, tab_stop);
  Color fill = look.fill;
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    fill = straight(hover_fill(look.fill));
  }
  fill_rect(rect, BUTTON_RADIUS, fill);
  paint_text({(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2}, label,
             {BUTTON_LABEL_SIZE, look.label, Anchor::Centre});
  if (keys.focused) focus_ring(rect, BUTTON_RADIUS, look.label);
  return (clicked && !keys.press_lost) || keys.pressed;
}

ItemKeys item_keys(std::string_view key, bool tab_stop) {
  const ImGuiID id = id_of(key);
  // Each item notes the frame that painted it in its window's storage.
  ImGuiStorage& painted = *ImGui::GetStateStorage();
  const int frame = ImGui::GetFrameCount();
  const bool shown =
      painted.GetInt(id, -1) == frame - 1 && painted.GetInt(dialog_closed_key(), -1) != frame - 1;
  painted.SetInt(id, frame);
  if (!shown && ImGui::IsItemActivated()) lost_press = id;
  const bool press_lost = lost_press == id;
  if (press_lost && !ImGui::IsItemActive()) lost_press = 0;

  FocusFrame* keyboard = FocusFrame::current();
  if (keyboard == nullptr || !tab_stop || disabled_depth > 0) return {id, false, false, press_lost};
  const bool focused = keyboard->tab_stop(id);
  return {id, focused, focused && keyboard->pressed(id), press_lost};
}

// The area is the toolkit's active item from the press to the release.
AreaPointer drag_area(std::string_view key, Rect rect) {
  add_invisible_button(key, rect);
  const bool pressed = ImGui::IsItemActivated();
  const bool held = ImGui::IsItemActive();
  if (item_keys(key, false).press_lost) return {};
  return {pressed, held};
}

AreaFocus focus_area(std::string_view key, Rect rect) {
  add_area(rect);
  const bool clicked = ImGui::IsItemHovered() && ImGui::IsMouseClicked(0);
  return {item_keys(key), clicked};
}

void ignore_presses_after_dialog() {
  ImGui::GetStateStorage()->SetInt(dialog_closed_key(), ImGui::GetFrameCount());
}

void focus_ring(Rect rect, float radius, Color color) {
  canvas().AddRect({rect.x0 + FOCUS_RING_INSET, rect.y0 + FOCUS_RING_INSET},
                   {rect.x1 - FOCUS_RING_INSET, rect.y1 - FOCUS_RING_INSET}, to_imgui(color),
                   std::max(0.0f, radius - FOCUS_RING_INSET), 0, FOCUS_RING_WIDTH);
}

void clipped_text(std::string_view key, Rect rect, std::string_view content, TextStyle style) {
  const TextWidth measure = [&](std::string_view piece) { return text_width(piece, style.size); };
  fitted_line(key, rect, content, fit_name(content, rect.x1 - rect.x0, measure), style);
}

void clipped_error(std::string_view key, Rect rect, std::string_view content, TextStyle style) {
  const TextWidth measure = [&](std::string_view piece) { return text_width(piece, style.size); };
  fitted_line(key, rect, content, fit_error(content, rect.x1 - rect.x0, measure), style);
}

std::optional<float> seconds_until_tooltip() {
  if (tooltip_due.frame != ImGui::GetFrameCount()) return std::nullopt;
  return tooltip_due.seconds;
}

void logo_mark(float cx, float cy, float s, Color color) {
  // Bottom diamond first, so that each one overlaps the fainter one below.
  for (int d = 2; d >= 0; --d) {
    const float y = cy + static_cast<float>(d - 1) * s * 0.52f;
    const ImVec2 corners[4] = {{cx - s, y}, {cx, y - 0.49f * s}, {cx + s, y}, {cx, y + 0.49f * s}};
    const Color fill = straight(scaled({color.r, color.g, color.b, 255}, 1 - 0.23 * d));
    canvas().AddConvexPolyFilled(corners, 4, to_imgui(fill));
  }
}

void progress_bar(float x0, float x1, float y, float p) {
  fill_rect({x0, y, x1, y + PROGRESS_HEIGHT}, ICON_RADIUS, HOVER_LIGHT);
  if (p <= 0) return;  // an empty fill would still leave a sliver of vertices
  fill_rect({x0, y, x0 + (x1 - x0) * p, y + PROGRESS_HEIGHT}, ICON_RADIUS, TEAL);
}

void row_icon(RowIcon kind, float y, float x) {
  if (kind == RowIcon::Folder) {
    fill_rect({x, y - 9, x + 23, y + 10}, ICON_RADIUS, AMBER);
    fill_rect({x, y - 12, x + 10, y - 6}, SMALL_RADIUS, AMBER);
  } else {
    fill_rect({x, y - 9, x + 16, y + 10}, ICON_RADIUS, TEAL_LIGHT);
    line({x + 4, y}, {x + 12, y}, 2, TEAL);
  }
}

}  // namespace zelt::ui
