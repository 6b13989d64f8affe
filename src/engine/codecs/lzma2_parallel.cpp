// One LZMA2 stream encoded on several threads without giving up its solid
// dictionary. The body is cut into segments; each later segment is encoded
// by its own encoder, primed with the bytes of the body just before it
// (Lzma2Encoder::create_continuation), so it opens with a state reset but no
// dictionary reset and its matches reach back across the border. The
// segments, each without its end-of-stream byte, joined in order and ended
// with one 0x00, are one standard raw LZMA2 stream.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/codecs/codecs.hpp"
#include "engine/errors.hpp"
#include "engine/forward.hpp"
#include "engine/platform/platform.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

constexpr std::uint64_t MiB = 1 << 20;

// Segments are planned in rounds of this many: a round runs at once on 15
// hardware threads, one left to the calling thread, and a body is cut into
// as few rounds as its level's largest segment allows, each segment about
// an equal share of it. Cut finer, a body pays a history's encoding and a
// state reset per segment, and a segment more than the workers runs alone
// after the others.
constexpr std::uint64_t SEGMENTS_PER_ROUND = 14;

// What the encoding may hold at each level, the caller's list of entries
// included. Counted are the encoders, the segments and their output; the
// process holds somewhat more (the program, the threads' stacks and
// arenas, the reading buffers): at preset 6, 11 workers counted at
// 2043 MiB peaked at 1952 MiB, and a budget of 1700 MiB keeps the peak
// within 1.8 GiB. At preset 1 a worker counted at 13.9 MiB holds about
// 21 MiB, and 512 MiB keep the peak under 1 GiB on any number of cores.
constexpr std::uint64_t LEVEL_1_BUDGET = 512 * MiB;
constexpr std::uint64_t LEVEL_6_BUDGET = 1700 * MiB;
constexpr std::uint64_t LEVEL_9_BUDGET = 700 * MiB;

// Workers feed their encoders in portions of this size and look for a stop
// between them, as the encoders do between their chunks (256 KiB of input)
// and their priming steps (64 KiB of history through the match finder).
constexpr std::size_t PORTION_BYTES = 32 * 1024;
// How often the calling thread calls while_waiting as it waits or encodes:
// a stop it answers is seen at most this late.
constexpr auto WAIT_CALL_INTERVAL = std::chrono::milliseconds(25);

// The segment sizes a level allows. Preset 1 primes 1 MiB of history in a
// few milliseconds, so segments of 3 MiB keep every core busy to the end of
// the body. At preset 6 a segment's 6 MiB of history pass through the match
// finder alone, which still costs about three quarters of encoding as much:
// a body of several rounds gets segments of up to 64 MiB (a segment in
// flight, history and segment, 70 MiB beside its 101 MiB encoder: 9 workers
// fit the level's budget), while a smaller one is still cut into a round,
// down to segments of twice the dictionary's size, since fewer segments
// than cores would leave most of them idle (80 MB of sources in 2 segments
// of 40 MiB took 19.7 s, in 10 of 8 MiB 9.1 s). Segments no shorter than
// twice the dictionary keep priming within a third of the processor time:
// with segments of the dictionary's size about 40 % of it went into
// priming, which no number of cores hides on a machine with fewer cores
// than segments.
// Preset 9 never cuts its body: where a body needs a second segment its
// dictionary is 64 MiB, whose encoder alone takes 655 MiB of the level's
// 700, so a second worker could never run beside the first, and priming
// would only cost time.
//
// The history is the whole dictionary at preset 1, whose priming costs
// little. At preset 6 it is three quarters of it (6 MiB of 8), a quarter
// less priming for almost the same archive: against one segment, 8 MiB of
// history cost 0.045 % on 100 MiB of mixed files, 0.033 % on a source tree
// and 0.033 % on text; 6 MiB 0.047 %, 0.073 % and 0.057 %; 4 MiB 0.36 %,
// 0.14 % and 0.12 %. It is never less than a MiB, which keeps a segment's
// output behind the input it overwrites (OverwritingSink).
struct SegmentLimits {
  std::uint64_t smallest = 0;
  std::uint64_t largest = 0;
  std::uint32_t history = 0;
};

std::optional<SegmentLimits> segment_limits(int preset, std::uint32_t dictionary_size) {
  switch (preset) {
    case 1: {
      const std::uint64_t size = std::max<std::uint64_t>(dictionary_size, 3 * MiB);
      return SegmentLimits{size, size, dictionary_size};
    }
    case 6: {
      const std::uint32_t history = std::min(
          dictionary_size, std::max(dictionary_size - dictionary_size / 4, std::uint32_t{MiB}));
      return SegmentLimits{2ull * dictionary_size,
                           std::max<std::uint64_t>(2ull * dictionary_size, 64 * MiB), history};
    }
    default: return std::nullopt;
  }
}

// The most that LZMA2 writes for `bytes` of input: incompressible data goes
// into stored chunks of 64 KiB with 3 bytes of header each.
std::uint64_t output_bound(std::uint64_t bytes) { return bytes + bytes / 4096 + 64; }

// Primed history and segment of one segment in flight; its output is
// written over them (OverwritingSink).
std::uint64_t job_bytes(const SegmentPlan& plan) { return plan.history_bytes + plan.segment_bytes; }

// Held once, besides the workers' segments: the segment being filled, and
// the first segment's output, which has no history to be written over.
std::uint64_t caller_bytes(const SegmentPlan& plan) {
  return job_bytes(plan) + output_bound(plan.segment_bytes);
}

// A quarter of what the process may use, within the level's budget, less
// what the caller holds throughout: the rest of the quarter is left to the
// system, the program itself and, under an address-space limit, the stacks
// and allocator arenas of the threads, which count there and not in this sum.
std::uint64_t memory_budget(int preset, const MachineLimits& machine) {
  std::uint64_t budget = machine.memory == 0 ? UINT64_MAX : machine.memory / 4;
  if (preset == 1) budget = std::min(budget, LEVEL_1_BUDGET);
  if (preset == 6) budget = std::min(budget, LEVEL_6_BUDGET);
  if (preset == 9) budget = std::min(budget, LEVEL_9_BUDGET);
  return budget > machine.held ? budget - machine.held : 0;
}

// Segments that may wait, encoded but not yet written, beyond one per
// worker, so that one slow segment does not leave the other workers idle
// until it is written. Each holds a segment in flight, so they get only
// what the budget leaves beside the workers and the segment being filled,
// and never more than SPARE_SEGMENTS_PER_WORKER per worker. Segments of
// the same size take very different times: of the 35 segments of 3 MiB of
// 100 MiB of system files at preset 1, one took 0.94 s where most took 0.1
// to 0.4 s, and with one spare per worker the other six workers stood idle
// for up to 0.7 s behind it.
constexpr unsigned SPARE_SEGMENTS_PER_WORKER = 4;

unsigned spare_segments(const Lzma2Settings& settings, const SegmentPlan& plan, unsigned workers,
                        const MachineLimits& machine) {
  const std::uint64_t job = job_bytes(plan);
  const std::uint64_t held =
      workers * (Lzma2Encoder::memory_bytes(settings) + job) + caller_bytes(plan);
  const std::uint64_t budget = memory_budget(settings.preset, machine);
  const std::uint64_t fitting = budget <= held ? 0 : (budget - held) / job;
  return static_cast<unsigned>(
      std::min<std::uint64_t>(fitting, std::uint64_t{SPARE_SEGMENTS_PER_WORKER} * workers));
}

// One segment: filled by the calling thread, then encoded by a worker, or
// by the calling thread itself when no worker is left.
struct Job {
  std::size_t index = 0;
  // history_bytes of history, then the segment. Its capacity holds a
  // history and a whole segment, and it passes from job to job.
  std::vector<std::uint8_t> input;
  std::size_t history_bytes = 0;
  // The output: the first segment's in a vector of its own, its capacity
  // the segment's output_bound; a later one's over the start of `input`,
  // output_bytes long.
  std::vector<std::uint8_t> own_output;
  std::size_t output_bytes = 0;
  // Set by whoever encoded it; `finished` under the pool's mutex, `failure`
  // before it.
  bool finished = false;
  std::optional<EngineError> failure;
  // The segment's input encoded so far, for progress: set by whoever
  // encodes it, read by the calling thread.
  std::atomic<std::uint64_t> encoded{0};

  std::size_t segment_bytes() const { return input.size() - history_bytes; }
  std::span<const std::uint8_t> output() const {
    if (history_bytes == 0) return own_output;
    return std::span<const std::uint8_t>(input).first(output_bytes);
  }
};

// The first segment's output, within the room reserved for it: it never
// grows beyond what the memory budget counts.
class ReservedSink final : public ByteSink {
 public:
  explicit ReservedSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  Status write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > bytes_.capacity() - bytes_.size()) {
      return fail(EngineError::message("a segment's output outgrew its bound"));
    }
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

// A later segment's output, written over the start of its job's input,
// which the encoder has copied into its own window by then: LZMA2 never
// writes more than a few bytes per 64 KiB beyond what it has read, and the
// history of at least a MiB before the segment keeps the output far behind
// the input still to be read. `job` must outlive the sink.
class OverwritingSink final : public ByteSink {
 public:
  explicit OverwritingSink(Job& job) : job_(job) {}
  // Everything before `offset` of the job's input has been read.
  void read_up_to(std::size_t offset) { read_ = offset; }
  Status write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > read_ - job_.output_bytes) {
      return fail(EngineError::message("a segment's output overtook its input"));
    }
    std::copy(bytes.begin(), bytes.end(),
              job_.input.begin() + static_cast<std::ptrdiff_t>(job_.output_bytes));
    job_.output_bytes += bytes.size();
    return {};
  }

 private:
  Job& job_;
  std::size_t read_ = 0;
};

// What encodes on one thread: its encoder, kept from segment to segment so
// that its memory and its match finder's threads serve again, and the job
// it encodes now, for the encoder's calls between steps.
struct Coder {
  std::optional<Lzma2Encoder> encoder;
  Job* job = nullptr;
  bool on_calling_thread = false;
};

}  // namespace

SegmentPlan plan_segments(const Lzma2Settings& settings, std::uint64_t body_bytes) {
  const std::optional<SegmentLimits> limits =
      segment_limits(settings.preset, settings.dictionary_size);
  if (!limits || body_bytes <= limits->smallest) return {};
  const std::uint64_t round_bytes = limits->largest * SEGMENTS_PER_ROUND;
  const std::uint64_t segments = (body_bytes + round_bytes - 1) / round_bytes * SEGMENTS_PER_ROUND;
  // A whole number of MiB, rounded up, so that no round spills a segment.
  const std::uint64_t share = (body_bytes + segments * MiB - 1) / (segments * MiB) * MiB;
  return {std::clamp(share, limits->smallest, limits->largest), limits->history};
}

unsigned worker_count(const Lzma2Settings& settings, const SegmentPlan& plan,
                      std::uint64_t body_bytes, const MachineLimits& machine) {
  if (plan.segment_bytes == 0) return 1;
  const std::uint64_t segments = (body_bytes + plan.segment_bytes - 1) / plan.segment_bytes;
  const std::uint64_t per_worker = Lzma2Encoder::memory_bytes(settings) + job_bytes(plan);
  // Each worker holds its encoder and its segment, besides what is held once.
  const std::uint64_t budget = memory_budget(settings.preset, machine);
  const std::uint64_t once = caller_bytes(plan);
  const std::uint64_t fitting = budget <= once ? 0 : (budget - once) / per_worker;
  const std::uint64_t workers =
      std::min({static_cast<std::uint64_t>(machine.processors), segments, fitting});
  return static_cast<unsigned>(std::max<std::uint64_t>(workers, 1));
}

constexpr std::size_t NO_FAILURE = SIZE_MAX;

struct ParallelLzma2Encoder::State {
  Lzma2Settings settings;
  SegmentPlan plan;
  ByteSink* sink = nullptr;
  WaitCall while_waiting;
  EncoderTuning tuning;

  // Without a second segment: the calling thread's own encoder.
  std::optional<Lzma2Encoder> alone;

  // The pool. `mutex` guards `queue`, `stopping`, `live_workers` (the
  // workers started and not retired for want of memory) and each job's
  // `finished`. A worker waits for `stopping || !queue.empty()`; the
  // calling thread for its oldest job to be finished or for no worker to be
  // left (`live_workers == 0`), when every job not finished is in `queue`.
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable job_finished;
  // Jobs not yet taken, in stream order. Its capacity holds every job in
  // flight, so that no push allocates, and a worker giving a job back
  // cannot fail.
  std::vector<Job*> queue;
  bool stopping = false;
  unsigned live_workers = 0;
  std::atomic<bool> stop{false};  // read between portions
  // The index of the earliest segment known to have failed: the segments
  // after it give up, and those before it are finished, so that the
  // failure reported is the first in the stream's order whatever the timing.
  std::atomic<std::size_t> first_failed{NO_FAILURE};
  std::vector<std::thread> threads;
  unsigned started_workers = 0;
  unsigned spare_segments = 0;

  // Owned by the calling thread: the segments handed over, oldest first,
  // the one being filled, and the buffers of written segments, kept for the
  // next ones.
  std::deque<std::unique_ptr<Job>> in_flight;
  std::unique_ptr<Job> filling;
  std::vector<std::vector<std::uint8_t>> free_buffers;
  std::size_t segments_started = 0;
  std::chrono::steady_clock::time_point last_wait_call;
  Coder calling_coder{std::nullopt, nullptr, true};
  std::uint64_t written_bytes = 0;  // of the segments written
  bool finish_started = false;
  bool alone_writing = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { stop_workers(); }

  void stop_workers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    stop = true;
    work_ready.notify_all();
    release_idle_segments();
    for (std::thread& thread : threads) thread.join();
    threads.clear();
  }

  // Once the pool stops, frees the segments no worker holds while the
  // workers end their steps: returning a few hundred MiB to the system takes
  // tens of milliseconds. A job in `queue` or finished is no longer touched.
  void release_idle_segments() {
    free_buffers.clear();
    filling.reset();
    std::ptrdiff_t held = 0;
    {
      std::lock_guard lock(mutex);
      const auto idle = [&](const std::unique_ptr<Job>& job) {
        return job->finished || std::ranges::find(queue, job.get()) != queue.end();
      };
      held =
          std::partition(in_flight.begin(), in_flight.end(), std::not_fn(idle)) - in_flight.begin();
      queue.clear();
    }
    in_flight.erase(in_flight.begin() + held, in_flight.end());
  }

  // Starts up to `count` workers; fewer, even none, give the same bytes.
  void start_workers(unsigned count) {
    try {
      threads.reserve(count);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (unsigned n = 0; n < count; ++n) {
      {
        std::lock_guard lock(mutex);
        ++live_workers;
      }
      try {
        if (tuning.before_thread) tuning.before_thread();
        threads.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        std::lock_guard lock(mutex);
        --live_workers;
        break;
      } catch (const std::bad_alloc&) {
        std::lock_guard lock(mutex);
        --live_workers;
        break;
      }
    }
    started_workers = static_cast<unsigned>(threads.size());
  }

  // The segments that may be in flight at once.
  std::size_t capacity() {
    std::lock_guard lock(mutex);
    return std::max(live_workers, 1u) + spare_segments;
  }

  // ---- encoding, on a worker or the calling thread ----

  enum class Attempt { Done, NoMemory };

  // Encodes `job` with `coder`, leaving a failure in it; NoMemory when its
  // encoder's memory cannot be had, and the job is as it was.
  Attempt attempt(Job& job, Coder& coder) {
    try {
      Result<bool> encoded = encode(job, coder);
      if (!encoded) {
        job.failure = std::move(encoded.error());
        return Attempt::Done;
      }
      return *encoded ? Attempt::Done : Attempt::NoMemory;
    } catch (...) {
      // The calling thread's own calls (while_waiting) may throw; their
      // exceptions are the operation's to catch.
      if (coder.on_calling_thread) throw;
      job.failure = caught_exception(texts::ENCODING_OPERATION);
      return Attempt::Done;
    }
  }

  // Readies the coder's encoder for `job`: the one it kept from its last
  // segment, restarted, or a new one. False when its memory cannot be had.
  Result<bool> start_encoder(Coder& coder, Job& job, ByteSink& sink) {
    coder.job = &job;
    const bool continuation = job.history_bytes != 0;
    try {
      if (tuning.before_encoder) tuning.before_encoder(job.index);
      if (coder.encoder) {
        Status restarted = coder.encoder->restart(sink, continuation);
        if (restarted) return true;
        coder.encoder.reset();
        if (!is_out_of_memory(restarted.error())) return fail(restarted.error());
        return false;
      }
      auto between_steps = [this, &coder] { return step_done(coder); };
      Result<Lzma2Encoder> encoder =
          continuation ? Lzma2Encoder::create_continuation(settings, sink, between_steps)
                       : Lzma2Encoder::create(settings, sink, between_steps);
      if (encoder) {
        coder.encoder.emplace(std::move(*encoder));
        return true;
      }
      if (!is_out_of_memory(encoder.error())) return fail(encoder.error());
    } catch (const std::bad_alloc&) {
    }
    return false;
  }

  // After each chunk and priming step: the job's progress, then a pause.
  Status step_done(Coder& coder) {
    coder.job->encoded.store(coder.encoder->encoded_bytes(), std::memory_order_relaxed);
    return pause_point(*coder.job, coder.on_calling_thread);
  }

  // Between portions and steps: gives up once the pool stops or an earlier
  // segment has failed; on the calling thread, makes the call while waiting.
  Status pause_point(const Job& job, bool on_calling_thread) {
    if (stop || job.index > first_failed) return fail(EngineError::message("stopped"));
    if (!on_calling_thread) return {};
    const auto now = std::chrono::steady_clock::now();
    if (now - last_wait_call < WAIT_CALL_INTERVAL) return {};
    last_wait_call = now;
    return while_waiting();
  }

  // Between the chunks of the calling thread's own encoder, within a write.
  Status call_while_writing_alone() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_wait_call < WAIT_CALL_INTERVAL) return {};
    last_wait_call = now;
    return while_waiting();
  }

  // Feeds `bytes`, which start at `offset` of the job's input, in portions.
  template <typename Feed>
  Status feed_portions(const Job& job, bool on_calling_thread, std::span<const std::uint8_t> bytes,
                       std::size_t offset, Feed feed) {
    for (std::size_t at = 0; at < bytes.size(); at += PORTION_BYTES) {
      ZELT_TRY(pause_point(job, on_calling_thread));
      ZELT_TRY(feed(offset + at, bytes.subspan(at, std::min(PORTION_BYTES, bytes.size() - at))));
    }
    return {};
  }

  // False when the encoder's memory cannot be had.
  Result<bool> encode(Job& job, Coder& coder) {
    if (job.index > first_failed) return fail(EngineError::message("stopped"));
    if (tuning.before_segment) {
      ZELT_TRY(tuning.before_segment(job.index));
    }
    const bool here = coder.on_calling_thread;
    if (job.history_bytes == 0) {
      ReservedSink sink(job.own_output);
      ZELT_ASSIGN_OR_RETURN(const bool started, start_encoder(coder, job, sink));
      if (!started) return false;
      ZELT_TRY(feed_portions(job, here, job.input, 0, [&](std::size_t, auto portion) {
        return coder.encoder->write(portion);
      }));
      ZELT_TRY(coder.encoder->finish_segment());
      job.encoded.store(job.segment_bytes(), std::memory_order_relaxed);
      return true;
    }
    OverwritingSink sink(job);
    ZELT_ASSIGN_OR_RETURN(const bool started, start_encoder(coder, job, sink));
    if (!started) return false;
    const std::span<const std::uint8_t> input(job.input);
    // The history passes through the match finder a MiB at a time, with a
    // pause after each step.
    ZELT_TRY(pause_point(job, here));
    ZELT_TRY(coder.encoder->write_history(input.first(job.history_bytes)));
    ZELT_TRY(feed_portions(job, here, input.subspan(job.history_bytes), job.history_bytes,
                           [&](std::size_t offset, auto portion) {
                             sink.read_up_to(offset);
                             return coder.encoder->write(portion);
                           }));
    sink.read_up_to(input.size());
    ZELT_TRY(coder.encoder->finish_segment());
    job.encoded.store(job.segment_bytes(), std::memory_order_relaxed);
    return true;
  }

  // ---- workers ----

  // The thread's body: nothing leaves it.
  void work() noexcept {
    try {
      serve();
    } catch (...) {
      // Only the pool's own locking and waiting throw here, holding no job.
      retire(nullptr);
    }
  }

  // Leaves the pool, giving `job` back to those left.
  void retire(Job* job) noexcept {
    try {
      {
        std::lock_guard lock(mutex);
        if (job != nullptr) queue.insert(queue.begin(), job);  // within its capacity
        --live_workers;
      }
      work_ready.notify_one();
      job_finished.notify_all();
    } catch (...) {
    }
  }

  void serve() {
    Coder coder;
    while (true) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex);
        work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
        if (stopping) return;
        job = queue.front();
        queue.erase(queue.begin());
      }
      if (attempt(*job, coder) == Attempt::NoMemory) {
        // The others go on with the memory this worker could not have.
        retire(job);
        return;
      }
      {
        std::lock_guard lock(mutex);
        job->finished = true;
        if (job->failure && job->index < first_failed) first_failed = job->index;
      }
      job_finished.notify_all();
    }
  }

  // ---- the calling thread ----

  std::unique_ptr<Job> new_job(std::span<const std::uint8_t> history) {
    auto job = std::make_unique<Job>();
    if (free_buffers.empty()) {
      job->input.reserve(static_cast<std::size_t>(plan.history_bytes + plan.segment_bytes));
    } else {
      job->input = std::move(free_buffers.back());
      free_buffers.pop_back();
    }
    job->input.assign(history.begin(), history.end());
    job->history_bytes = history.size();
    job->index = segments_started++;
    if (job->index == 0) {
      job->own_output.reserve(static_cast<std::size_t>(output_bound(plan.segment_bytes)));
    }
    return job;
  }

  // Waits for the oldest segment, calling while_waiting meanwhile, or
  // encodes it when no worker is left, and writes its output.
  Status write_oldest() {
    Job& oldest = *in_flight.front();
    bool encode_here = false;
    while (true) {
      bool ready = false;
      {
        std::unique_lock lock(mutex);
        ready = job_finished.wait_for(lock, WAIT_CALL_INTERVAL,
                                      [&] { return oldest.finished || live_workers == 0; });
        if (ready && !oldest.finished) {
          std::erase(queue, &oldest);
          encode_here = true;
        }
      }
      if (ready) break;
      last_wait_call = std::chrono::steady_clock::now();
      ZELT_TRY(while_waiting());
    }
    if (encode_here && attempt(oldest, calling_coder) == Attempt::NoMemory) {
      return fail(EngineError::message(texts::OUT_OF_MEMORY));
    }
    if (oldest.failure) return fail(*oldest.failure);
    ZELT_TRY(sink->write(oldest.output()));
    written_bytes += oldest.segment_bytes();
    if (free_buffers.size() < capacity()) free_buffers.push_back(std::move(oldest.input));
    in_flight.pop_front();
    return {};
  }

  // The body's bytes encoded: the segments written, and of those in flight
  // what their encoders have finished.
  std::uint64_t encoded_bytes() const {
    if (alone) return alone->encoded_bytes();
    std::uint64_t total = written_bytes;
    for (const auto& job : in_flight) {
      total += std::min<std::uint64_t>(job->encoded.load(std::memory_order_relaxed),
                                       job->segment_bytes());
    }
    return total;
  }

  // Whether only the last segment is left to encode: every one before it
  // written. Before finish the segment being filled is the last; the
  // calling thread's own encoder is finishing except within a write.
  bool finishing() const {
    if (alone) return !alone_writing;
    return in_flight.size() <= (finish_started ? 1u : 0u);
  }

  Status hand_over(std::unique_ptr<Job> job) {
    // After a failure, nothing more is handed over: the segments before
    // the failed one are written, and its failure returned.
    while (!in_flight.empty() && (first_failed != NO_FAILURE || in_flight.size() >= capacity())) {
      ZELT_TRY(write_oldest());
    }
    Job* handed = job.get();
    in_flight.push_back(std::move(job));
    bool workers_left = false;
    {
      std::lock_guard lock(mutex);
      queue.push_back(handed);
      workers_left = live_workers != 0;
    }
    work_ready.notify_one();
    // Without workers, a segment is encoded as soon as it is full.
    if (!workers_left) {
      while (!in_flight.empty()) ZELT_TRY(write_oldest());
    }
    return {};
  }

  // Hands over the full segment and starts the next with its history.
  Status next_segment() {
    const std::span<const std::uint8_t> input(filling->input);
    auto next = new_job(input.last(std::min<std::size_t>(plan.history_bytes, input.size())));
    return hand_over(std::exchange(filling, std::move(next)));
  }

  Status write(std::span<const std::uint8_t> bytes) {
    if (alone) {
      // Its calls while waiting come before the body's end.
      alone_writing = true;
      const Status written = alone->write(bytes);
      alone_writing = false;
      return written;
    }
    while (!bytes.empty()) {
      const std::size_t room =
          static_cast<std::size_t>(plan.segment_bytes) - filling->segment_bytes();
      const std::size_t taken = std::min(room, bytes.size());
      // Within the capacity reserved for a history and a segment.
      filling->input.insert(filling->input.end(), bytes.begin(),
                            bytes.begin() + static_cast<std::ptrdiff_t>(taken));
      bytes = bytes.subspan(taken);
      if (filling->segment_bytes() == plan.segment_bytes) {
        ZELT_TRY(next_segment());
      }
    }
    return {};
  }

  Status finish() {
    finish_started = true;
    if (alone) return alone->finish();
    // A segment that stayed empty adds nothing, unless it is the only one.
    if (filling->segment_bytes() != 0 || filling->index == 0) {
      ZELT_TRY(hand_over(std::move(filling)));
    }
    filling.reset();
    while (!in_flight.empty()) {
      ZELT_TRY(write_oldest());
    }
    static constexpr std::uint8_t END_OF_STREAM[] = {0x00};
    return sink->write(END_OF_STREAM);
  }
};

namespace {

// Runs a step of the calling thread, whose allocations may fail: the
// segments, the queues. Other exceptions come from the caller's own calls
// and are left to it.
template <typename Step>
auto out_of_memory_as_failure(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return fail(EngineError::message(texts::OUT_OF_MEMORY));
  }
}

}  // namespace

ParallelLzma2Encoder::ParallelLzma2Encoder(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
ParallelLzma2Encoder::ParallelLzma2Encoder(ParallelLzma2Encoder&&) noexcept = default;
ParallelLzma2Encoder::~ParallelLzma2Encoder() = default;

Result<ParallelLzma2Encoder> ParallelLzma2Encoder::create(const Lzma2Settings& settings,
                                                          std::uint64_t body_bytes, ByteSink& sink,
                                                          WaitCall while_waiting,
                                                          EncoderTuning tuning,
                                                          std::uint64_t held_bytes) {
  return out_of_memory_as_failure([&]() -> Result<ParallelLzma2Encoder> {
    auto state = std::make_unique<State>();
    state->settings = settings;
    state->plan = plan_segments(settings, body_bytes);
    state->sink = &sink;
    state->while_waiting = std::move(while_waiting);
    state->tuning = std::move(tuning);
    state->last_wait_call = std::chrono::steady_clock::now();
    if (state->plan.segment_bytes == 0) {
      // A level that never cuts its body encodes all of it here, a chunk
      // taking up to a tenth of a second at preset 9: between chunks the
      // encoder makes the call while waiting, so that a caller's write of
      // many chunks still stops promptly. Where a level cuts bodies, one
      // encoded here is smaller than a round and its writes are short.
      Lzma2Encoder::StepCall between_chunks;
      if (!segment_limits(settings.preset, settings.dictionary_size)) {
        State& pool = *state;
        between_chunks = [&pool] { return pool.call_while_writing_alone(); };
      }
      ZELT_ASSIGN_OR_RETURN(auto alone,
                            Lzma2Encoder::create(settings, sink, std::move(between_chunks)));
      state->alone.emplace(std::move(alone));
      return ParallelLzma2Encoder(std::move(state));
    }
    const MachineLimits machine{platform::usable_processors(), platform::usable_memory(),
                                held_bytes};
    unsigned workers = state->tuning.workers;
    if (workers == 0) workers = worker_count(settings, state->plan, body_bytes, machine);
    // Every job that can be in flight, and the one being filled: a segment
    // per worker, at most as many spare ones, or one on the calling thread.
    // Reserved before the workers start, as they read the queue.
    const std::size_t jobs = 2 * static_cast<std::size_t>(std::max(workers, 1u)) + 1;
    state->queue.reserve(jobs);
    state->free_buffers.reserve(jobs);
    state->start_workers(workers);
    state->spare_segments = spare_segments(settings, state->plan, state->started_workers, machine);
    state->last_wait_call = std::chrono::steady_clock::now();
    state->filling = state->new_job({});
    return ParallelLzma2Encoder(std::move(state));
  });
}

Status ParallelLzma2Encoder::write(std::span<const std::uint8_t> bytes) {
  return out_of_memory_as_failure([&] { return state_->write(bytes); });
}

Status ParallelLzma2Encoder::finish() {
  Status finished = out_of_memory_as_failure([&] { return state_->finish(); });
  state_->stop_workers();
  return finished;
}

unsigned ParallelLzma2Encoder::workers() const { return state_->started_workers; }

std::uint64_t ParallelLzma2Encoder::encoded_bytes() const { return state_->encoded_bytes(); }

bool ParallelLzma2Encoder::finishing() const { return state_->finishing(); }

unsigned ParallelLzma2Encoder::live_workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->live_workers;
}

}  // namespace zelt
