// The disk side of an extraction on a thread of its own, so that decoding
// goes on while the previous chunks are written.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine.hpp"
#include "engine/extract.hpp"

namespace zelt {

// Performs an extraction's folder, file and write steps on one writer thread,
// in the order they were handed over, through a small bounded queue. The
// first failure of the writer stops it; every later call then returns that
// failure, and so does finish(). The extraction must outlive this object,
// which stops and joins its thread when destroyed, abandoning what is still
// queued: no thread outlives it, and the extraction's cleanup finds no
// writer at work.
class BackgroundWriter {
 public:
  explicit BackgroundWriter(Extraction& extraction) : extraction_(extraction) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // Starts the writer thread; fails when the system gives no thread.
  Status start();

  // Each waits while the queue is full, and fails at once once the writer has failed.
  Status add_folder(std::string name);
  Status create_file(std::string name);
  // Queues the first `length` bytes of `buffer` for the file created last. A
  // chunk that fills most of its buffer is taken over, and `buffer` becomes
  // one written before (or an empty one), so that chunks reuse their memory;
  // a shorter chunk is copied, so that small files hold no large buffers.
  Status write(std::vector<std::uint8_t>& buffer, std::size_t length);
  Status close_file(std::uint64_t nanoseconds_since_1970);

  // The writer's failure so far, without waiting.
  Status failure();
  // Waits until everything queued is done, ends the thread and returns the
  // writer's first failure, if any.
  Status finish();
  // Ends the thread at once, abandoning what is queued.
  void stop();

 private:
  struct Chunk {
    std::vector<std::uint8_t> buffer;
    std::size_t length = 0;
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
  using Step = std::variant<Folder, NewFile, Chunk, CloseFile>;

  Status enqueue(Step step);
  void run();
  Status perform(Step& step);
  void end_thread(bool abandon);
  static std::size_t weight(const Step& step);

  Extraction& extraction_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable work_or_stop_;  // the writer waits on it
  std::condition_variable room_;          // the decoding thread waits on it
  std::deque<Step> queue_;
  std::size_t queued_weight_ = 0;  // of the queued steps and the one being performed
  bool writer_waiting_ = false;
  bool caller_waiting_ = false;
  bool stopping_ = false;   // set by stop(): abandon the queue
  bool finishing_ = false;  // set by finish(): end once the queue is empty
  std::optional<EngineError> failure_;
  std::vector<std::vector<std::uint8_t>> spare_buffers_;
};

}  // namespace zelt
