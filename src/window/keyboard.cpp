#include "keyboard.hpp"

namespace zelt::ui {
namespace {

FocusFrame* current_frame = nullptr;  // the window thread's only

}  // namespace

FocusFrame::FocusFrame(std::optional<KeyPress> key, FocusId focused)
    : key_(key), focused_(focused), outer_(current_frame) {
  current_frame = this;
}

FocusFrame::~FocusFrame() { current_frame = outer_; }

FocusFrame* FocusFrame::current() { return current_frame; }

bool FocusFrame::tab_stop(FocusId id) {
  if (first_ == NO_FOCUS) first_ = id;
  if (focused_index_ && after_focused_ == NO_FOCUS) after_focused_ = id;
  const bool focused = focused_ != NO_FOCUS && id == focused_ && !focused_index_;
  if (focused) {
    focused_index_ = stop_count_;
    before_focused_ = last_;
  }
  last_ = id;
  ++stop_count_;
  return focused;
}

bool FocusFrame::key_is(Key key) const { return key_ && key_->key == key; }

bool FocusFrame::pressed(FocusId id) const {
  return id == focused_ && id != NO_FOCUS && (key_is(Key::Enter) || key_is(Key::Space));
}

void FocusFrame::focus(FocusId id) { focused_ = id; }

FocusId FocusFrame::next_focus() const {
  if (!key_is(Key::Tab) || stop_count_ == 0) return focused_;
  if (key_->shift) {
    if (!focused_index_ || before_focused_ == NO_FOCUS) return last_;
    return before_focused_;
  }
  if (!focused_index_ || after_focused_ == NO_FOCUS) return first_;
  return after_focused_;
}

}  // namespace zelt::ui
