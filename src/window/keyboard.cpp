/*
 * Stops register in paint order and are matched against the focus carried in; next_focus then
 * works on that list, so it belongs after the last stop. Frames nest through outer_: destroying an
 * inner one makes the enclosing one current again.
 */
#include "keyboard.hpp"

#include <algorithm>

namespace zelt::ui {
namespace {

FocusFrame* current_frame = nullptr;  // the window thread's only

}  // namespace

FocusFrame::FocusFrame(std::optional<KeyPress> key, FocusId focused, std::size_t position,
                       bool keep_missing)
    : key_(key),
      focused_(focused),
      position_(position),
      keep_missing_(keep_missing),
      outer_(current_frame) {
  current_frame = this;
}

FocusFrame::~FocusFrame() { current_frame = outer_; }

FocusFrame* FocusFrame::current() { return current_frame; }

bool FocusFrame::tab_stop(FocusId id) {
  // When an id registers twice, only the first registration gets the focus.
  const bool focused = focused_ != NO_FOCUS && id == focused_ && !focused_index_;
  if (focused) focused_index_ = stops_.size();
  stops_.push_back(id);
  return focused;
}

bool FocusFrame::key_is(Key key) const { return key_ && key_->key == key; }

bool FocusFrame::pressed(FocusId id) const {
  return id == focused_ && id != NO_FOCUS && (key_is(Key::Enter) || key_is(Key::Space));
}

void FocusFrame::focus(FocusId id) {
  focused_ = id;
  focused_index_ = position_of(id);
}

FocusId FocusFrame::next_focus() const {
  if (stops_.empty()) return focused_;
  std::optional<std::size_t> at = focused_index_;
  // With three stops and an old position of 5, min(5, 2) picks the last.
  if (!at && focused_ != NO_FOCUS && !keep_missing_) at = std::min(position_, stops_.size() - 1);
  if (!key_is(Key::Tab)) return at ? stops_[*at] : focused_;
  const std::size_t count = stops_.size();
  // Adding count first keeps the unsigned index from going below zero: from 0 of 4, (0 + 4 - 1) %
  // 4 gives 3.
  if (key_->shift) return stops_[at ? (*at + count - 1) % count : count - 1];
  return stops_[at ? (*at + 1) % count : 0];
}

std::optional<std::size_t> FocusFrame::position_of(FocusId id) const {
  const auto found = std::ranges::find(stops_, id);
  if (found == stops_.end()) return std::nullopt;
  return static_cast<std::size_t>(found - stops_.begin());
}

}  // namespace zelt::ui
