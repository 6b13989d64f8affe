#include "engine/background_writer.hpp"

#include <algorithm>
#include <system_error>
#include <type_traits>

#include "engine/format.hpp"
#include "engine/forward.hpp"

namespace zelt {
namespace {

// Three chunks of 1 MiB: one being written, one waiting, one being decoded.
constexpr std::size_t RING_BYTES = 3 * CHUNK_BYTES;
// Steps other than content weigh 512 bytes besides their names, and the queue
// takes steps while their weight is below 2 MiB: at most 4096 small steps
// (about 1400 small files, tens of milliseconds of work) wait, so neither a
// cancel nor the end of decoding waits long for the writer. A chunk in its
// own buffer weighs its buffer.
constexpr std::size_t QUEUE_WEIGHT = 2 << 20;
constexpr std::size_t STEP_WEIGHT = 512;

}  // namespace

BackgroundWriter::BackgroundWriter(Extraction& extraction)
    : extraction_(extraction), ring_(RING_BYTES) {}

BackgroundWriter::~BackgroundWriter() { stop(); }

Status BackgroundWriter::start() {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    return fail(EngineError::message(error.what()));
  }
  return {};
}

Status BackgroundWriter::add_folder(std::string name) { return enqueue(Folder{std::move(name)}); }

Status BackgroundWriter::create_file(std::string name) { return enqueue(NewFile{std::move(name)}); }

Result<std::span<std::uint8_t>> BackgroundWriter::reserve(std::size_t length) {
  std::unique_lock lock(mutex_);
  // A chunk never wraps around: the bytes left before the ring's end are
  // skipped when it does not fit there.
  const std::size_t at = static_cast<std::size_t>(ring_reserved_ % RING_BYTES);
  const std::size_t offset = at + length > RING_BYTES ? 0 : at;
  const std::uint64_t end = ring_reserved_ + (offset == at ? 0 : RING_BYTES - at) + length;
  const auto fits = [&] { return end - ring_written_ <= RING_BYTES; };
  // Until half the ring is free as well, so that a ring of small chunks
  // does not wake the two threads in turn for every chunk.
  const auto roomy = [&] { return fits() && half_empty(); };
  ZELT_TRY(wait_for_room(
      lock, [&] { return !fits(); }, roomy));
  ring_reserved_ = end;
  reserved_ = RingChunk{offset, length, end};
  return std::span(ring_).subspan(offset, length);
}

Status BackgroundWriter::write_reserved() { return enqueue(reserved_); }

Status BackgroundWriter::write(std::vector<std::uint8_t> chunk) {
  return enqueue(OwnChunk{std::move(chunk)});
}

Status BackgroundWriter::close_file(std::uint64_t nanoseconds_since_1970) {
  return enqueue(CloseFile{nanoseconds_since_1970});
}

Status BackgroundWriter::failure() {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  return {};
}

Status BackgroundWriter::finish() {
  end_thread(false);
  return failure();
}

void BackgroundWriter::stop() { end_thread(true); }

void BackgroundWriter::end_thread(bool abandon) {
  {
    std::lock_guard lock(mutex_);
    (abandon ? stopping_ : finishing_) = true;
  }
  work_or_stop_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::size_t BackgroundWriter::weight(const Step& step) {
  return STEP_WEIGHT +
         std::visit(
             [](const auto& s) -> std::size_t {
               using S = std::decay_t<decltype(s)>;
               if constexpr (std::is_same_v<S, OwnChunk>)
                 return s.bytes.capacity();
               else if constexpr (std::is_same_v<S, Folder> || std::is_same_v<S, NewFile>)
                 return s.name.size();
               else
                 return 0;
             },
             step);
}

bool BackgroundWriter::half_empty() const {
  return queued_weight_ <= QUEUE_WEIGHT / 2 && ring_reserved_ - ring_written_ <= RING_BYTES / 2;
}

template <typename Full, typename Roomy>
Status BackgroundWriter::wait_for_room(std::unique_lock<std::mutex>& lock, Full full, Roomy roomy) {
  if (!failure_ && full()) {
    if (writer_waiting_) work_or_stop_.notify_one();
    caller_waiting_ = true;
    room_.wait(lock, [&] { return failure_ || roomy(); });
    caller_waiting_ = false;
  }
  if (failure_) return fail(*failure_);
  return {};
}

Status BackgroundWriter::enqueue(Step step) {
  // A folder is made before decoding goes on: opening the folders above it
  // is where a deep tree runs out of descriptors, and the decoding thread
  // must not run while there are none (the sanitizers' checks of its calls
  // need one). Folders are few; files are what the writer overlaps.
  const bool is_folder = std::holds_alternative<Folder>(step);
  std::unique_lock lock(mutex_);
  const auto full = [&] { return queued_weight_ >= QUEUE_WEIGHT; };
  const auto roomy = [&] { return queued_weight_ <= QUEUE_WEIGHT / 2; };
  ZELT_TRY(wait_for_room(lock, full, roomy));
  queued_weight_ += weight(step);
  queue_.push_back(std::move(step));
  const std::uint64_t number = ++queued_steps_;
  if (writer_waiting_) work_or_stop_.notify_one();
  if (is_folder) {
    awaited_step_ = number;
    caller_waiting_ = true;
    room_.wait(lock, [&] { return failure_ || done_steps_ >= number; });
    caller_waiting_ = false;
    if (failure_) return fail(*failure_);
  }
  return {};
}

void BackgroundWriter::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    writer_waiting_ = true;
    work_or_stop_.wait(lock, [&] { return stopping_ || finishing_ || !queue_.empty(); });
    writer_waiting_ = false;
    if (stopping_ || queue_.empty()) return;
    Step step = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    Status done = perform(step);
    lock.lock();
    // A step holds its room until it is done, so the bounds cover the chunk being written.
    queued_weight_ -= weight(step);
    ++done_steps_;
    if (const auto* chunk = std::get_if<RingChunk>(&step)) ring_written_ = chunk->end;
    if (!done) {
      failure_ = done.error();
      // Running out of descriptors is one such failure: the decoding thread
      // goes on until it notices, and the system may need some meanwhile.
      extraction_.close_handles();
    }
    if (caller_waiting_ && (failure_ || half_empty() || done_steps_ == awaited_step_))
      room_.notify_one();
    if (failure_) return;
  }
}

Status BackgroundWriter::perform(const Step& step) {
  return std::visit(
      [this](const auto& s) -> Status {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Folder>)
          return extraction_.add_folder(s.name);
        else if constexpr (std::is_same_v<S, NewFile>)
          return extraction_.create_file(s.name);
        else if constexpr (std::is_same_v<S, RingChunk>)
          return extraction_.write(std::span(ring_).subspan(s.offset, s.length));
        else if constexpr (std::is_same_v<S, OwnChunk>)
          return extraction_.write(s.bytes);
        else
          return extraction_.close_file(s.nanoseconds_since_1970);
      },
      step);
}

}  // namespace zelt
