// The steps of an extraction waiting for its writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/read/write_ring.hpp"

namespace zelt {

struct FolderStep {
  std::string name;
};
struct NewFileStep {
  std::string name;
};
struct RingChunkStep {
  WriteRing::Chunk chunk;
};
// A chunk in a buffer of its own.
struct OwnChunkStep {
  std::vector<std::uint8_t> bytes;
};
struct CloseFileStep {
  std::uint64_t nanoseconds_since_1970 = 0;
};
using WriteStep = std::variant<FolderStep, NewFileStep, RingChunkStep, OwnChunkStep, CloseFileStep>;

// The steps handed over and not yet done, bounded by their weight: a step
// weighs 512 bytes besides its name or its own buffer, and keeps its weight
// until it is done. Once the weight has reached the bound, the queue takes
// nothing until it has drained to half of it, so that the two threads do not
// wake each other for every small step. Not synchronised: its owner holds a
// lock.
class StepQueue {
 public:
  explicit StepQueue(std::size_t bound) : bound_(bound) {}

  // The decoding thread may hand over a step.
  bool can_push() const { return !draining_; }
  // The writer has a step to perform.
  bool can_pop() const { return !steps_.empty(); }

  // May throw std::bad_alloc, and then holds what it held.
  void push(WriteStep step) {
    const std::size_t added = weight(step);
    steps_.push_back(std::move(step));
    weight_ += added;
    if (weight_ >= bound_) draining_ = true;
  }
  WriteStep pop() {
    WriteStep step = std::move(steps_.front());
    steps_.pop_front();
    return step;
  }
  // `step`, popped before, is done.
  void done(const WriteStep& step) {
    weight_ -= weight(step);
    if (weight_ <= bound_ / 2) draining_ = false;
  }

 private:
  static std::size_t weight(const WriteStep& step) {
    constexpr std::size_t STEP_WEIGHT = 512;
    return STEP_WEIGHT +
           std::visit(
               [](const auto& s) -> std::size_t {
                 using S = std::decay_t<decltype(s)>;
                 if constexpr (std::is_same_v<S, OwnChunkStep>)
                   return s.bytes.capacity();
                 else if constexpr (std::is_same_v<S, FolderStep> || std::is_same_v<S, NewFileStep>)
                   return s.name.size();
                 else
                   return 0;
               },
               step);
  }

  const std::size_t bound_;
  std::deque<WriteStep> steps_;
  std::size_t weight_ = 0;
  bool draining_ = false;
};

}  // namespace zelt
