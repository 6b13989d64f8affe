// An observer that records every progress call and can act on one: change
// files at a chosen point of an operation, or stop it as a cancel does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelt/engine.hpp"

namespace zelt {

// Lets test failures show an error's text rather than its bytes.
inline void PrintTo(const EngineError& error, std::ostream* out) {
  *out << error.short_rendering();
}

}  // namespace zelt

namespace zelt::testing {

struct ProgressCall {
  float fraction = 0;
  std::string label;
  friend bool operator==(const ProgressCall&, const ProgressCall&) = default;
};

// The calls as expected: the same labels in order, each fraction within
// `tolerance` of the one written out, as sums in single precision round.
inline ::testing::AssertionResult calls_near(const std::vector<ProgressCall>& actual,
                                             const std::vector<ProgressCall>& expected,
                                             float tolerance = 1e-6f) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " calls, " << expected.size() << " expected";
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i].label != expected[i].label ||
        std::fabs(actual[i].fraction - expected[i].fraction) > tolerance) {
      return ::testing::AssertionFailure()
             << "call " << i << ": " << actual[i].fraction << " \"" << actual[i].label
             << "\", expected " << expected[i].fraction << " \"" << expected[i].label << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

class RecordingObserver final : public ProgressObserver {
 public:
  // Runs on every call; its answer is the observer's.
  using Hook = std::function<Status(const ProgressCall&)>;
  // Answers "Операция отменена" to every call for which it holds.
  using Stop = std::function<bool(const ProgressCall&)>;

  RecordingObserver() = default;
  explicit RecordingObserver(Hook hook) : hook_(std::move(hook)) {}
  explicit RecordingObserver(Stop stop) {
    if (!stop) return;
    hook_ = [stop = std::move(stop)](const ProgressCall& call) -> Status {
      if (stop(call)) return fail(EngineError::message("Операция отменена"));
      return {};
    };
  }

  Status progress(float fraction, std::string_view label) override {
    calls.push_back({fraction, std::string(label)});
    bytes.emplace_back();
    return hook_ ? hook_(calls.back()) : Status{};
  }
  Status progress_in_bytes(float fraction, std::string_view label, StageBytes stage) override {
    calls.push_back({fraction, std::string(label)});
    bytes.emplace_back(stage);
    return hook_ ? hook_(calls.back()) : Status{};
  }

  // The number of calls with `label`.
  std::size_t count(std::string_view label) const {
    std::size_t n = 0;
    for (const ProgressCall& call : calls) n += call.label == label;
    return n;
  }

  std::vector<ProgressCall> calls;
  // The stage's bytes of each call, where the engine gave them.
  std::vector<std::optional<StageBytes>> bytes;

 private:
  Hook hook_;
};

}  // namespace zelt::testing
