#include "engine/background_writer.hpp"

#include <span>
#include <system_error>
#include <type_traits>

namespace zelt {
namespace {

// The queue takes steps while their weight, the memory they hold, is below
// 2 MiB: with chunks of 1 MiB, one is written and one waits while the next
// is decoded. Each step weighs 512 bytes besides its bytes, so at most 4096
// small steps (about 1400 small files, tens of milliseconds of work) wait,
// and neither a cancel nor the end of decoding waits long for the writer.
constexpr std::size_t QUEUE_WEIGHT = 2 << 20;
constexpr std::size_t STEP_WEIGHT = 512;
// Chunks come back one by one as the decoder hands new ones over, so one
// spare buffer is enough.
constexpr std::size_t MAX_SPARE_BUFFERS = 1;

}  // namespace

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

Status BackgroundWriter::write(std::vector<std::uint8_t>& buffer, std::size_t length) {
  if (length < buffer.size() / 2) {
    const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(length);
    return enqueue(Chunk{std::vector<std::uint8_t>(buffer.begin(), end), length});
  }
  if (auto queued = enqueue(Chunk{std::move(buffer), length}); !queued) return queued;
  std::lock_guard lock(mutex_);
  buffer = {};
  if (!spare_buffers_.empty()) {
    buffer = std::move(spare_buffers_.back());
    spare_buffers_.pop_back();
  }
  return {};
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
  return STEP_WEIGHT + std::visit(
                           [](const auto& s) -> std::size_t {
                             using S = std::decay_t<decltype(s)>;
                             if constexpr (std::is_same_v<S, Chunk>) return s.buffer.capacity();
                             else if constexpr (std::is_same_v<S, CloseFile>) return 0;
                             else return s.name.size();
                           },
                           step);
}

Status BackgroundWriter::enqueue(Step step) {
  // A folder waits for the step after it to wake the writer, which saves a
  // wake-up per folder; every other step wakes it, so that whatever comes
  // before a progress call is under way while the observer runs.
  const bool wakes_writer = !std::holds_alternative<Folder>(step);
  std::unique_lock lock(mutex_);
  if (!failure_ && queued_weight_ >= QUEUE_WEIGHT) {
    if (writer_waiting_) work_or_stop_.notify_one();
    // Until the queue is half empty, so that a queue of small steps does
    // not wake the two threads in turn for every step.
    caller_waiting_ = true;
    room_.wait(lock, [&] { return failure_ || queued_weight_ <= QUEUE_WEIGHT / 2; });
    caller_waiting_ = false;
  }
  if (failure_) return fail(*failure_);
  queued_weight_ += weight(step);
  queue_.push_back(std::move(step));
  if (wakes_writer && writer_waiting_) work_or_stop_.notify_one();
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
    // The step counts until it is done, so the bound covers the chunk being written.
    queued_weight_ -= weight(step);
    if (auto* chunk = std::get_if<Chunk>(&step); chunk && spare_buffers_.size() < MAX_SPARE_BUFFERS)
      spare_buffers_.push_back(std::move(chunk->buffer));
    if (!done) failure_ = done.error();
    if (caller_waiting_ && (failure_ || queued_weight_ <= QUEUE_WEIGHT / 2)) room_.notify_one();
    if (failure_) return;
  }
}

Status BackgroundWriter::perform(Step& step) {
  return std::visit(
      [this](auto& s) -> Status {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, Folder>) return extraction_.add_folder(s.name);
        else if constexpr (std::is_same_v<S, NewFile>) return extraction_.create_file(s.name);
        else if constexpr (std::is_same_v<S, Chunk>)
          return extraction_.write(std::span(s.buffer).first(s.length));
        else return extraction_.close_file(s.nanoseconds_since_1970);
      },
      step);
}

}  // namespace zelt
