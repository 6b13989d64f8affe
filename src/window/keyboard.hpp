// Keyboard use of the window: the keys it answers, and the focus that Tab
// moves over a frame's tab stops in the order they are painted.
#pragma once

#include <cstdint>
#include <optional>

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
  // `focused` is the tab stop that had the focus after the frame before.
  FocusFrame(std::optional<KeyPress> key, FocusId focused);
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

  // The focus for the next frame: Tab moves it to the next stop registered
  // in this frame and Shift+Tab to the one before, wrapping around, and
  // from no focus to the first or the last stop. Without Tab, or when no
  // stop registered, it stays, so that a stop hidden for a while (the
  // action button during a job) has it again when it returns.
  FocusId next_focus() const;

 private:
  std::optional<KeyPress> key_;
  FocusId focused_;
  std::uint32_t stop_count_ = 0;
  std::optional<std::uint32_t> focused_index_;  // among the stops registered
  FocusId first_ = NO_FOCUS;
  FocusId last_ = NO_FOCUS;
  FocusId before_focused_ = NO_FOCUS;
  FocusId after_focused_ = NO_FOCUS;
  FocusFrame* outer_;
};

}  // namespace zelt::ui
