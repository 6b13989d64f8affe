// One-line texts fitted to a width: a name or path that is too wide loses
// its middle to an ellipsis and keeps its extension; an error keeps its
// reason whole and loses the middle of its path instead.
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

// An error as its parts joined by ": ". When it does not fit, its longest
// part is shortened by fit_name, then the next longest, until it fits; the
// system's reason, a last part ending in "(os error N)", is never shortened.
std::string fit_error(std::string_view text, float width, const TextWidth& measure);

}  // namespace zelt::ui
