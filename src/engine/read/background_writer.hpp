// The disk side of an extraction on a thread of its own, so that decoding
// goes on while the previous chunks are written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "zelt/engine.hpp"
#include "engine/read/extraction_folder.hpp"
#include "engine/read/step_queue.hpp"
#include "engine/read/write_ring.hpp"

namespace zelt {

// The steps the writer performs, in the order they are handed over: an
// extraction's, or those of a test.
class WriteSteps {
 public:
  virtual ~WriteSteps() = default;
  virtual Status add_folder(std::string_view name) = 0;
  virtual Status create_file(std::string_view name) = 0;
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
  virtual Status close_file(std::uint64_t nanoseconds_since_1970) = 0;
};

// The steps of an extraction. A step that fails closes the extraction's
// open file and folders at once: running out of descriptors is one such
// failure, and the decoding thread goes on until it notices, while the
// system may need some meanwhile.
class ExtractionSteps final : public WriteSteps {
 public:
  explicit ExtractionSteps(Extraction& extraction) : extraction_(extraction) {}
  Status add_folder(std::string_view name) override {
    return closing_on_failure(extraction_.add_folder(name));
  }
  Status create_file(std::string_view name) override {
    return closing_on_failure(extraction_.create_file(name));
  }
  Status write(std::span<const std::uint8_t> bytes) override {
    return closing_on_failure(extraction_.write(bytes));
  }
  Status close_file(std::uint64_t nanoseconds_since_1970) override {
    return closing_on_failure(extraction_.close_file(nanoseconds_since_1970));
  }

 private:
  Status closing_on_failure(Status status) {
    if (!status) extraction_.close_handles();
    return status;
  }

  Extraction& extraction_;
};

// Starts `body` on a thread of its own, throwing what std::thread's
// constructor throws.
using StartThread = std::thread (*)(std::function<void()> body);
std::thread start_system_thread(std::function<void()> body);

// Performs an extraction's folder, file and write steps on one writer thread,
// in the order they were handed over, through a small bounded queue; a
// folder is made before add_folder returns. Content is decoded straight into
// a ring of 3 MiB that the writer empties in order, so chunks of every size
// share it and nothing is copied. When no thread can be had, each step is
// performed on the calling thread by the call that hands it over, with the
// same results. The first failure of the writer stops it; every later call
// then returns that failure, and so does finish(). The steps must outlive
// this object, which stops and joins its thread when destroyed, abandoning
// what is still queued: no thread outlives it, and the extraction's cleanup
// finds no writer at work.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(WriteSteps& steps, StartThread start_thread = start_system_thread);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // Makes the ring and starts the writer thread, or settles for the calling
  // thread; fails only when there is no memory for the ring.
  Status start();

  // Each waits while the queue is full, and fails at once once the writer
  // has failed or has been ended.
  Status add_folder(std::string name);
  Status create_file(std::string name);
  // Room in the ring for the next chunk of `length` bytes (at most 1 MiB,
  // refused beyond), which the caller fills and then queues with
  // write_reserved(). A chunk reserved and not queued is abandoned by the
  // next reserve().
  Result<std::span<std::uint8_t>> reserve(std::size_t length);
  // Queues the chunk reserved last for the file created last.
  Status write_reserved();
  // Queues a chunk that comes in its own buffer, taking the buffer over.
  Status write(std::vector<std::uint8_t> chunk);
  Status close_file(std::uint64_t nanoseconds_since_1970);

  // Waits until everything queued is done, ends the thread and returns the
  // writer's first failure, if any.
  Status finish();
  // Ends the thread at once, abandoning what is queued.
  void stop();
  // The writer's failure so far, without waiting.
  Status failure();

 private:
  // What the decoding thread waits for: room in the queue, room in the ring
  // for a chunk, or a step done.
  struct QueueRoom {};
  struct RingRoom {
    WriteRing::Chunk chunk;
  };
  struct StepDone {
    std::uint64_t number = 0;
  };
  using CallerWait = std::variant<std::monostate, QueueRoom, RingRoom, StepDone>;
  enum class Ending { none, finish, stop };

  // The one predicate of each thread's wait, evaluated by the thread that
  // waits and by the one that wakes it, under the lock.
  bool caller_can_proceed() const;
  bool writer_can_proceed() const;
  Status wait_until(std::unique_lock<std::mutex>& lock, CallerWait wait);
  // Fails with the writer's failure, or when the writer is ending.
  Status check_open() const;

  Status enqueue(WriteStep step);
  void run();
  void serve();
  // Performs the queue's first step without the lock and accounts for it.
  void perform_next(std::unique_lock<std::mutex>& lock);
  Status perform(const WriteStep& step);
  void record_failure(EngineError error);
  void end_thread(Ending ending);

  WriteSteps& steps_;
  const StartThread start_thread_;
  std::thread thread_;
  bool on_caller_ = false;                    // no writer thread: the caller performs each step
  std::optional<WriteRing::Chunk> reserved_;  // the decoding thread's alone

  std::mutex mutex_;
  std::condition_variable writer_wake_;
  std::condition_variable caller_wake_;
  std::optional<WriteRing> ring_;
  StepQueue queue_;
  std::uint64_t queued_steps_ = 0;
  std::uint64_t done_steps_ = 0;
  CallerWait caller_wait_;
  bool writer_waiting_ = false;
  Ending ending_ = Ending::none;
  std::optional<EngineError> failure_;
};

}  // namespace zelt
