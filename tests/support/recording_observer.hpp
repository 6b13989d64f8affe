// An observer that records every progress call and can stop the operation
// at a chosen call, as a cancel in the window does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine.hpp"

namespace zelt::testing {

struct ProgressCall {
  float fraction;
  std::string label;
  friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};

class RecordingObserver final : public ProgressObserver {
 public:
  RecordingObserver() = default;
  // Answers "Операция отменена" to the first call for which `stop` holds.
  explicit RecordingObserver(std::function<bool(const ProgressCall&)> stop)
      : stop_(std::move(stop)) {}

  Status progress(float fraction, std::string_view label) override {
    calls.push_back({fraction, std::string(label)});
    if (stop_ && stop_(calls.back())) return fail(EngineError::message("Операция отменена"));
    return {};
  }

  std::vector<ProgressCall> calls;

 private:
  std::function<bool(const ProgressCall&)> stop_;
};

}  // namespace zelt::testing
