// The disk side of an extraction on a thread of its own, so that decoding
// goes on while the previous chunks are written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "engine/extract.hpp"

namespace zelt {

// Performs an extraction's folder, file and write steps on one writer thread,
// in the order they were handed over, through a small bounded queue; a
// folder is made before add_folder returns. Content
// is decoded straight into a ring of 3 MiB that the writer empties in order,
// so chunks of every size share it and nothing is copied. The first failure
// of the writer stops it; every later call then returns that failure, and so
// does finish(). The extraction must outlive this object, which stops and
// joins its thread when destroyed, abandoning what is still queued: no
// thread outlives it, and the extraction's cleanup finds no writer at work.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(Extraction& extraction);
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // Starts the writer thread; fails when the system gives no thread.
  Status start();

  // Each waits while the queue is full, and fails at once once the writer
  // has failed.
  Status add_folder(std::string name);
  Status create_file(std::string name);
  // Room in the ring for the next chunk of `length` bytes (at most 1 MiB),
  // which the caller fills and then queues with write_reserved().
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
  // A chunk in the ring; `end` counts the ring's bytes up to its end,
  // skipped ones included.
  struct RingChunk {
    std::size_t offset = 0;
    std::size_t length = 0;
    std::uint64_t end = 0;
  };
  struct OwnChunk {
    std::vector<std::uint8_t> bytes;
  };
  struct Folder {
    std::string name;
  };
  struct NewFile {
    std::string name;
  };
  struct CloseFile {
    std::uint64_t nanoseconds_since_1970 = 0;
  };
  using Step = std::variant<Folder, NewFile, RingChunk, OwnChunk, CloseFile>;

  Status enqueue(Step step);
  // When `full` holds, waits (releasing `lock`) until `roomy` holds or the
  // writer has failed; fails with the writer's failure.
  template <typename Full, typename Roomy>
  Status wait_for_room(std::unique_lock<std::mutex>& lock, Full full, Roomy roomy);
  bool half_empty() const;
  void run();
  Status perform(const Step& step);
  void end_thread(bool abandon);
  static std::size_t weight(const Step& step);

  Extraction& extraction_;
  std::thread thread_;
  std::vector<std::uint8_t> ring_;
  RingChunk reserved_;  // the decoding thread's alone

  std::mutex mutex_;
  std::condition_variable work_or_stop_;  // the writer waits on it
  std::condition_variable room_;          // the decoding thread waits on it
  std::deque<Step> queue_;
  std::size_t queued_weight_ = 0;    // of the queued steps and the one being performed
  std::uint64_t ring_reserved_ = 0;  // ring bytes handed out, skipped ones included
  std::uint64_t ring_written_ = 0;   // ring bytes given back by the writer
  std::uint64_t queued_steps_ = 0;
  std::uint64_t done_steps_ = 0;
  std::uint64_t awaited_step_ = 0;  // the folder the decoding thread waits for
  bool writer_waiting_ = false;
  bool caller_waiting_ = false;
  bool stopping_ = false;   // set by stop(): abandon the queue
  bool finishing_ = false;  // set by finish(): end once the queue is empty
  std::optional<EngineError> failure_;
};

}  // namespace zelt
