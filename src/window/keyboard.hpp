// Keyboard use of the window: the keys it answers, and the focus that Tab
// moves over a frame's tab stops in the order they are painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zelt::ui {

enum class Key {
  Tab,
  Enter,
  Space,
  Escape,
  Delete,
  Up,
  Down,
  PageUp,
  PageDown,
  Home,
  End,
  Left,
  Right
};

struct KeyPress {
  Key key = Key::Tab;
  bool shift = false;
  friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// Names a tab stop from one frame to the next; NO_FOCUS names none.
using FocusId = std::uint32_t;
inline constexpr FocusId NO_FOCUS = 0;

// The keyboard of one frame: the one key it handles, if any, and the tab
// stops that register as they are painted. One exists for the length of each
// frame; the pieces of the screen reach it through `current()` as they reach
// the toolkit's context.
class FocusFrame {
 public:
  // `focused` is the tab stop that had the focus after the frame before,
  // `position` its place among that frame's stops. `keep_missing` keeps the
  // focus on a stop this frame lacks (one hidden for a while, such as the
  // action button during a job) instead of moving it on.
  FocusFrame(std::optional<KeyPress> key, FocusId focused, std::size_t position = 0,
             bool keep_missing = false);
  FocusFrame(const FocusFrame&) = delete;
  FocusFrame& operator=(const FocusFrame&) = delete;
  ~FocusFrame();
  // The frame's keyboard; null outside a frame.
  static FocusFrame* current();

  // Registers the next tab stop; true when it has the focus.
  bool tab_stop(FocusId id);
  // True when the frame's key is `key`, with or without Shift.
  bool key_is(Key key) const;
  // True when `id` has the focus and Enter or Space presses it this frame.
  bool pressed(FocusId id) const;
  // Gives the focus to `id`, as a click on it does.
  void focus(FocusId id);
  FocusId focused() const { return focused_; }

  // The focus for the next frame. A focused stop this frame lacks (gone
  // after "Очистить", or replaced when the drop zone gives way to the list)
  // hands it to the nearest stop: the one now in its place, or the last.
  // Then Tab moves it to the next stop registered in this frame and
  // Shift+Tab to the one before, wrapping around, and from no focus to the
  // first or the last stop. Without Tab, or when no stop registered, it
  // stays.
  FocusId next_focus() const;
  // The place of `id` among this frame's stops, if it registered.
  std::optional<std::size_t> position_of(FocusId id) const;

 private:
  std::optional<KeyPress> key_;
  FocusId focused_;
  std::size_t position_;
  bool keep_missing_;
  std::vector<FocusId> stops_;                // registered, in order
  std::optional<std::size_t> focused_index_;  // among them
  FocusFrame* outer_;
};

}  // namespace zelt::ui
