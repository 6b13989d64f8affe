// An observer that records every progress call and can act on one, to
// change files or cancel at a chosen point of an operation.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine.hpp"

namespace zelt {

// Lets test failures show an error's text rather than its bytes.
inline void PrintTo(const EngineError& error, std::ostream* out) { *out << error.short_rendering(); }

}  // namespace zelt

namespace zelt::testing {

struct ProgressEvent {
  float fraction = 0;
  std::string label;
  friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

class RecordingObserver final : public ProgressObserver {
 public:
  using Hook = std::function<Status(const ProgressEvent&)>;
  RecordingObserver() = default;
  explicit RecordingObserver(Hook hook) : hook_(std::move(hook)) {}

  Status progress(float fraction, std::string_view label) override {
    events.push_back({fraction, std::string(label)});
    return hook_ ? hook_(events.back()) : Status{};
  }

  // The number of calls with `label`.
  std::size_t count(std::string_view label) const {
    std::size_t n = 0;
    for (const ProgressEvent& event : events) n += event.label == label;
    return n;
  }

  std::vector<ProgressEvent> events;

 private:
  Hook hook_;
};

}  // namespace zelt::testing
