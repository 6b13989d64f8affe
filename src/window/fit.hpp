// One-line texts fitted to a width: a name or path that is too wide loses
// its middle to an ellipsis and keeps its extension; an error keeps its
// reason whole and loses the middle of its path instead. And the first
// window fitted to the screen's work area.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zelt::ui {

// The width of a piece of text as it is drawn.
using TextWidth = std::function<float(std::string_view)>;

inline constexpr std::string_view ELLIPSIS = "…";

// The text itself when it fits; otherwise its start, the ellipsis and its
// end. The end keeps the extension of the last path component whenever it
// fits in half the width. Cuts fall between characters, and a character of
// no width (a combining mark, a joiner) stays with the one before it.
std::string fit_name(std::string_view text, float width, const TextWidth& measure);

// An error as its parts joined by ": ", the last of which may be
// "<reason> at path <path>". When it does not fit, its longest part (the
// path counts as one) is shortened by fit_name, then the next longest,
// until it fits; the system's reason, the part ending in "(os error N)"
// last or before " at path ", is never shortened.
std::string fit_error(std::string_view text, float width, const TextWidth& measure);

// A rectangle on the screen in screen coordinates; for a window, its
// content area without the frame.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// What the window manager's frame adds on each side of the content.
struct FrameExtents {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Where the first window goes: the wanted content size, shrunk in
// proportion until the window with its frame fits in the work area but
// never below the least size, and centred there. A window that cannot fit
// keeps its top left corner, and so its title bar, inside the work area.
ScreenRect fit_window(int wanted_width, int wanted_height, int least_width, int least_height,
                      const FrameExtents& frame, const ScreenRect& work_area);

}  // namespace zelt::ui
