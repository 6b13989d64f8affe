// The drawing kit: the palette, the text styles and the primitives that are
// the window's whole drawing vocabulary. Coordinates are logical points from
// the top-left corner of the window's inner area.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "keyboard.hpp"

namespace zelt::ui {

// An 8-bit sRGB colour with straight (not premultiplied) alpha.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// A colour whose red, green and blue are already multiplied by its alpha.
struct PremultipliedColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const PremultipliedColor&, const PremultipliedColor&) = default;
};

inline constexpr Color NAVY{0x13, 0x1E, 0x33};
inline constexpr Color NAVY_SELECTED{0x22, 0x3A, 0x4D};
inline constexpr Color MINT{0x44, 0xE1, 0xB6};
inline constexpr Color SIDEBAR_MUTED{0xA0, 0xB3, 0xCC};
inline constexpr Color WHITE{0xFF, 0xFF, 0xFF};
inline constexpr Color INK{0x18, 0x29, 0x44};
inline constexpr Color SLATE{0x5B, 0x6E, 0x87};
inline constexpr Color PAGE_BG{0xF2, 0xF6, 0xFB};
inline constexpr Color TEAL{0x00, 0x73, 0x62};
inline constexpr Color TEAL_LIGHT{0xDD, 0xF7, 0xEF};
inline constexpr Color HOVER_LIGHT{0xDA, 0xE3, 0xEE};
inline constexpr Color AMBER{0xF7, 0xBC, 0x52};
inline constexpr Color ERROR_RED{0xB0, 0x31, 0x3A};

struct ButtonLook {
  Color label;
  Color fill;
};
inline constexpr ButtonLook PRIMARY{WHITE, TEAL};
inline constexpr ButtonLook SECONDARY{TEAL, TEAL_LIGHT};
inline constexpr ButtonLook QUIET{SLATE, PAGE_BG};
inline constexpr ButtonLook DISABLED_ACTION{SLATE, HOVER_LIGHT};

struct Point {
  float x = 0, y = 0;
};

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
};

// Left: the text's left edge and vertical centre sit on the point.
// Centre: the text's centre sits on the point.
enum class Anchor { Left, Centre };

struct TextStyle {
  float size;
  Color color;
  Anchor anchor = Anchor::Left;
};

inline constexpr TextStyle BRAND_STYLE{29, WHITE};
inline constexpr TextStyle SECTION_LABEL_STYLE{12, SIDEBAR_MUTED};
inline constexpr TextStyle VERSION_STYLE{14, WHITE};
inline constexpr TextStyle FOOTER_STYLE{13, SIDEBAR_MUTED};
inline constexpr TextStyle PAGE_TITLE_STYLE{30, INK};
inline constexpr TextStyle PAGE_SUBTITLE_STYLE{15, SLATE};
inline constexpr TextStyle PROMPT_STYLE{19, INK, Anchor::Centre};
inline constexpr float BUTTON_LABEL_SIZE = 15;
inline constexpr TextStyle ROW_NAME_STYLE{15, INK};
inline constexpr TextStyle ROW_SIZE_STYLE{14, SLATE};
inline constexpr TextStyle HEADING_STYLE{16, INK};
inline constexpr TextStyle LEVEL_HINT_STYLE{14, SLATE};
inline constexpr TextStyle PAGE_HINT_STYLE{15, SLATE};
inline constexpr TextStyle STAGE_STYLE{14, INK};
inline constexpr TextStyle ERROR_STYLE{15, ERROR_RED};
inline constexpr TextStyle REPORT_SUMMARY_STYLE{16, TEAL};
inline constexpr TextStyle RESULT_PATH_STYLE{13, SLATE};
inline constexpr TextStyle COUNT_LINE_STYLE{15, SLATE};
inline constexpr TextStyle RESULT_LINE_STYLE{15, TEAL};
inline constexpr TextStyle PERCENTAGE_STYLE{18, TEAL};
inline constexpr TextStyle REMAINING_STYLE{15, SLATE};

// The fill of a button under the pointer: HOVER_LIGHT for the light fills,
// otherwise the fill at 86 % coverage.
PremultipliedColor hover_fill(Color fill);
// The colour scaled by `factor` in all four channels, as logo_mark fades its
// lower diamonds.
PremultipliedColor scaled(Color color, double factor);
// The straight colour that blends like `color`.
Color straight(PremultipliedColor color);

// True while the pointer is inside the rectangle.
bool pointer_in(Rect rect);

// Plain shapes. Every colour is faded while the panel is disabled.
void fill_rect(Rect rect, float radius, Color color);
void line(Point from, Point to, float width, Color color);
void text(Point at, std::string_view content, TextStyle style);
// The width `content` takes in the window's fonts at `size`.
float text_width(std::string_view content, float size);

// Every item is identified by its key within the scopes open around it;
// the same key in another scope is another item. Loop items open a scope of
// their index, repeated pieces one of their name.
class IdScope {
 public:
  explicit IdScope(int index);
  explicit IdScope(std::string_view name);
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;
  ~IdScope();
};

// While it lives with `disabled` true, every item added is faded, inert and
// no tab stop.
class DisabledScope {
 public:
  explicit DisabledScope(bool disabled);
  DisabledScope(const DisabledScope&) = delete;
  DisabledScope& operator=(const DisabledScope&) = delete;
  ~DisabledScope();

 private:
  bool disabled_;
};

// A clickable rectangle with a centred label; true when clicked this frame,
// or pressed from the keyboard while it has the focus. A tab stop unless
// `tab_stop` is false, with a focus ring in the label's colour.
bool button(std::string_view key, Rect rect, std::string_view label, ButtonLook look,
            bool tab_stop = true);

// What the keyboard and the rule below do to the toolkit item added last.
struct ItemKeys {
  FocusId id = NO_FOCUS;    // the item's, for FocusFrame::focus
  bool focused = false;     // it has the focus: paint its ring
  bool pressed = false;     // Enter or Space pressed it this frame
  bool press_lost = false;  // the pointer went down on it too early: its click counts for nothing
};
// Applies the rules every clickable item follows to the toolkit item just
// added under `key`: a press counts only when the item was on screen as it
// came, that is when the frame before painted it too, so a click meant for
// what was shown never lands on what replaced it; and unless it is
// disabled, the item is the frame's next tab stop.
ItemKeys item_keys(std::string_view key, bool tab_stop = true);
// An invisible area the pointer can drag from: `pressed` in the frame the
// left button goes down on it, `held` from then on while the button stays
// down, wherever the pointer goes. Not a tab stop.
struct AreaPointer {
  bool pressed = false;
  bool held = false;
};
AreaPointer drag_area(std::string_view key, Rect rect);
// An invisible tab stop over the rectangle, which leaves the pointer to the
// items painted over it; `clicked` when the left button went down on it in
// this frame.
struct AreaFocus {
  ItemKeys keys;
  bool clicked = false;
};
AreaFocus focus_area(std::string_view key, Rect rect);

// A dialog covered the window until now: whatever was pressed meanwhile
// reaches the toolkit in the next frame, and counts for nothing there.
void ignore_presses_after_dialog();
// The focus ring: a two-point outline just inside the rectangle.
void focus_ring(Rect rect, float radius, Color color);
// How long the pointer rests on a shortened text before its tooltip shows.
inline constexpr double TOOLTIP_DELAY = 0.5;

// One line inside the rectangle: a name or path too wide for it loses its
// middle to an ellipsis and keeps its extension (fit_name). Once the pointer
// has rested TOOLTIP_DELAY seconds on a shortened text, a tooltip over it
// shows the whole text, wrapped inside the window.
// The key tells the tooltip's resting pointer one text from another.
void clipped_text(std::string_view key, Rect rect, std::string_view content, TextStyle style);
// The same for an error: the reason stays whole, the path is shortened
// (fit_error).
void clipped_error(std::string_view key, Rect rect, std::string_view content, TextStyle style);
// After a frame: the seconds until a tooltip that this frame found waiting
// for its delay is due, so that a frame is drawn then without input; none
// when nothing waits.
std::optional<float> seconds_until_tooltip();
// Three stacked diamonds of half-width `s`, the lower ones fainter.
void logo_mark(float cx, float cy, float s, Color color);
// A 6-point track with the fraction `p` filled; `p` is not clamped.
void progress_bar(float x0, float x1, float y, float p);

enum class RowIcon { File, Folder };
// Its left edge at `x`.
void row_icon(RowIcon kind, float y, float x = 267);

}  // namespace zelt::ui
