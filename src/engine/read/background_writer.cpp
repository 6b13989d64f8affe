#include "engine/read/background_writer.hpp"

#include <exception>
#include <new>
#include <system_error>
#include <type_traits>

#include "engine/errors.hpp"
#include "engine/format.hpp"
#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

// The queue takes steps while their weight is below 2 MiB: at most 4096
// small steps (about 1400 small files, tens of milliseconds of work) wait,
// so neither a cancel nor the end of decoding waits long for the writer.
constexpr std::size_t QUEUE_WEIGHT = 2 << 20;

}  // namespace

std::thread start_system_thread(std::function<void()> body) { return std::thread(std::move(body)); }

BackgroundWriter::BackgroundWriter(WriteSteps& steps, StartThread start_thread)
    : steps_(steps), start_thread_(start_thread), queue_(QUEUE_WEIGHT) {}

BackgroundWriter::~BackgroundWriter() { stop(); }

Status BackgroundWriter::start() {
  try {
    ring_.emplace(CHUNK_BYTES);
  } catch (const std::bad_alloc&) {
    return fail(EngineError::message(texts::OUT_OF_MEMORY));
  }
  try {
    thread_ = start_thread_([this] { run(); });
  } catch (const std::system_error&) {
    on_caller_ = true;
  } catch (const std::bad_alloc&) {
    on_caller_ = true;
  }
  return {};
}

Status BackgroundWriter::add_folder(std::string name) {
  return enqueue(FolderStep{std::move(name)});
}

Status BackgroundWriter::create_file(std::string name) {
  return enqueue(NewFileStep{std::move(name)});
}

Result<std::span<std::uint8_t>> BackgroundWriter::reserve(std::size_t length) {
  std::unique_lock lock(mutex_);
  ZELT_TRY(check_open());
  // Beyond it, a chunk might never fit.
  if (length > ring_->largest_chunk()) return fail(EngineError::message(texts::CHUNK_TOO_LARGE));
  if (reserved_) {
    ring_->take_back(*reserved_);
    reserved_.reset();
  }
  const WriteRing::Chunk chunk = ring_->next(length);
  ZELT_TRY(wait_until(lock, RingRoom{chunk}));
  reserved_ = chunk;
  return ring_->lend(chunk);
}

Status BackgroundWriter::write_reserved() {
  if (!reserved_) return fail(EngineError::message(texts::WRITER_OUT_OF_ORDER));
  auto queued = enqueue(RingChunkStep{*reserved_});
  // A chunk that could not be queued is taken back by the next reserve().
  if (queued) reserved_.reset();
  return queued;
}

Status BackgroundWriter::write(std::vector<std::uint8_t> chunk) {
  return enqueue(OwnChunkStep{std::move(chunk)});
}

Status BackgroundWriter::close_file(std::uint64_t nanoseconds_since_1970) {
  return enqueue(CloseFileStep{nanoseconds_since_1970});
}

Status BackgroundWriter::failure() {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*failure_);
  return {};
}

Status BackgroundWriter::finish() {
  end_thread(Ending::finish);
  return failure();
}

void BackgroundWriter::stop() { end_thread(Ending::stop); }

void BackgroundWriter::end_thread(Ending ending) {
  {
    std::lock_guard lock(mutex_);
    if (ending > ending_) ending_ = ending;
    if (writer_waiting_ && writer_can_proceed()) writer_wake_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

bool BackgroundWriter::caller_can_proceed() const {
  if (failure_) return true;
  if (std::holds_alternative<QueueRoom>(caller_wait_)) return queue_.can_push();
  if (const auto* room = std::get_if<RingRoom>(&caller_wait_))
    return ring_->can_proceed(room->chunk);
  if (const auto* step = std::get_if<StepDone>(&caller_wait_)) return done_steps_ >= step->number;
  return true;
}

bool BackgroundWriter::writer_can_proceed() const {
  return ending_ != Ending::none || queue_.can_pop();
}

Status BackgroundWriter::wait_until(std::unique_lock<std::mutex>& lock, CallerWait wait) {
  caller_wait_ = wait;
  caller_wake_.wait(lock, [&] { return caller_can_proceed(); });
  caller_wait_ = std::monostate{};
  if (failure_) return fail(*failure_);
  return {};
}

Status BackgroundWriter::check_open() const {
  if (failure_) return fail(*failure_);
  if (!ring_ || ending_ != Ending::none) {
    return fail(EngineError::message(texts::WRITER_OUT_OF_ORDER));
  }
  return {};
}

Status BackgroundWriter::enqueue(WriteStep step) {
  // A folder is made before decoding goes on: opening the folders above it
  // is where a deep tree runs out of descriptors, and the decoding thread
  // must not run while there are none (the sanitizers' checks of its calls
  // need one). Folders are few; files are what the writer overlaps.
  const bool is_folder = std::holds_alternative<FolderStep>(step);
  std::unique_lock lock(mutex_);
  ZELT_TRY(check_open());
  ZELT_TRY(wait_until(lock, QueueRoom{}));
  try {
    queue_.push(std::move(step));
  } catch (const std::bad_alloc&) {
    return fail(EngineError::message(texts::OUT_OF_MEMORY));
  }
  const std::uint64_t number = ++queued_steps_;
  if (on_caller_) {
    perform_next(lock);
    if (failure_) return fail(*failure_);
    return {};
  }
  if (writer_waiting_ && writer_can_proceed()) writer_wake_.notify_one();
  if (is_folder) ZELT_TRY(wait_until(lock, StepDone{number}));
  return {};
}

void BackgroundWriter::run() {
  try {
    serve();
  } catch (...) {
    std::lock_guard lock(mutex_);
    record_failure(caught_exception(texts::WRITING_OPERATION));
    if (caller_can_proceed()) caller_wake_.notify_one();
  }
}

void BackgroundWriter::serve() {
  std::unique_lock lock(mutex_);
  while (!failure_) {
    writer_waiting_ = true;
    writer_wake_.wait(lock, [&] { return writer_can_proceed(); });
    writer_waiting_ = false;
    if (ending_ == Ending::stop || !queue_.can_pop()) return;
    perform_next(lock);
  }
}

void BackgroundWriter::perform_next(std::unique_lock<std::mutex>& lock) {
  WriteStep step = queue_.pop();
  lock.unlock();
  Status done = perform(step);
  lock.lock();
  // A step holds its room until it is done, so the bounds cover the chunk
  // being written.
  queue_.done(step);
  ++done_steps_;
  if (const auto* chunk = std::get_if<RingChunkStep>(&step)) ring_->give_back(chunk->chunk);
  if (!done) record_failure(std::move(done).error());
  if (!std::holds_alternative<std::monostate>(caller_wait_) && caller_can_proceed()) {
    caller_wake_.notify_one();
  }
}

void BackgroundWriter::record_failure(EngineError error) {
  if (failure_) return;
  failure_ = std::move(error);
}

Status BackgroundWriter::perform(const WriteStep& step) {
  try {
    return std::visit(
        [this](const auto& s) -> Status {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, FolderStep>)
            return steps_.add_folder(s.name);
          else if constexpr (std::is_same_v<S, NewFileStep>)
            return steps_.create_file(s.name);
          else if constexpr (std::is_same_v<S, RingChunkStep>)
            return steps_.write(ring_->bytes(s.chunk));
          else if constexpr (std::is_same_v<S, OwnChunkStep>)
            return steps_.write(s.bytes);
          else
            return steps_.close_file(s.nanoseconds_since_1970);
        },
        step);
  } catch (...) {
    return fail(caught_exception(texts::WRITING_OPERATION));
  }
}

}  // namespace zelt
