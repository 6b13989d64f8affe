// An observer in front of another that remembers whether it stopped the
// operation, so that the operation can tell the observer's error from its own.
#pragma once

#include <string_view>

#include "zelt/engine.hpp"

namespace zelt {

// Passes progress on and remembers whether the observer stopped the operation.
// The observer must outlive it.
class WatchedObserver final : public ProgressObserver {
 public:
  explicit WatchedObserver(ProgressObserver& inner) : inner_(inner) {}
  Status progress(float fraction, std::string_view label) override {
    return watch(inner_.progress(fraction, label));
  }
  Status progress_in_bytes(float fraction, std::string_view label, StageBytes bytes) override {
    return watch(inner_.progress_in_bytes(fraction, label, bytes));
  }
  bool stopped() const { return stopped_; }

 private:
  Status watch(Status go) {
    stopped_ = stopped_ || !go;
    return go;
  }

  ProgressObserver& inner_;
  bool stopped_ = false;
};

}  // namespace zelt
