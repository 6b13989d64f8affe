// Thin owners of the compression and digest libraries. Every failure is an
// EngineError value; nothing throws.
//
// Layer rule: the files of engine/codecs include engine/platform and the
// base headers (bytes.hpp, errors.hpp, forward.hpp, texts.hpp,
// fill_buffer.hpp); no format, naming or operation module. The operations,
// the naming rules and the format in engine/ itself, and the read and write
// sides in engine/read and engine/write, may include every layer.
// scripts/check-includes checks the rule of each layer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "zelt/engine.hpp"
#include "engine/bytes.hpp"

namespace zelt {

using Digest = std::array<std::uint8_t, 32>;

// Streaming SHA-256.
class Sha256 {
 public:
  static Result<Sha256> create();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();
  Status update(std::span<const std::uint8_t> bytes);
  Result<Digest> finish();

 private:
  struct State;
  explicit Sha256(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Encoder settings of one compression level.
struct Lzma2Settings {
  std::uint32_t dictionary_size = 0;
  int preset = 6;  // 1, 6 or 9: mode, match finder, nice length and depth
};

// Where the tree search of presets 6 and 9 runs: on two threads of its own
// where they start and more than one processor is usable, or always on the
// encoding thread (for tests). The stream's bytes are the same.
enum class MatchFinderThreads { where_useful, none };

// Writes one raw LZMA2 stream (lc 3, lp 0, pb 2) into `sink`, one chunk
// (at most 64 KiB) per write; the input waits in the encoder until about
// 768 KiB more than it has encoded have been written. After each chunk and
// each step of priming it calls `between_steps`, when given, on its own
// thread: an error from it stops the encoder and is returned by the call
// that was running. `sink` and `between_steps` must outlive the encoder.
class Lzma2Encoder {
 public:
  using StepCall = std::function<Status()>;
  static Result<Lzma2Encoder> create(const Lzma2Settings& settings, ByteSink& sink,
                                     StepCall between_steps = {},
                                     MatchFinderThreads threads = MatchFinderThreads::where_useful);
  // An encoder for a segment that continues a stream: it is first given the
  // bytes of the stream just before the segment (write_history), which pass
  // through its match finder a MiB at a time and produce no output. The
  // segment then opens with a state reset and the properties, keeping the
  // decoder's dictionary, so its matches may reach back into those bytes.
  static Result<Lzma2Encoder> create_continuation(
      const Lzma2Settings& settings, ByteSink& sink, StepCall between_steps = {},
      MatchFinderThreads threads = MatchFinderThreads::where_useful);
  Lzma2Encoder(Lzma2Encoder&&) noexcept;
  Lzma2Encoder& operator=(Lzma2Encoder&&) = delete;
  ~Lzma2Encoder();
  // Only on a continuation, before the first write.
  Status write_history(std::span<const std::uint8_t> bytes);
  Status write(std::span<const std::uint8_t> bytes);
  // Ends the stream with its end-of-stream byte and flushes the buffer.
  Status finish();
  // Ends it without the end-of-stream byte, so that another segment can follow.
  Status finish_segment();
  // The input encoded so far, the history not counted.
  std::uint64_t encoded_bytes() const;
  // Starts another stream (or, with `continuation`, another continuation)
  // into `sink` on this encoder, whatever became of the last: its memory and
  // its match finder's threads (or their absence) serve again. `sink` must outlive the encoder.
  Status restart(ByteSink& sink, bool continuation);

  // What one encoder with these settings allocates (0 if unknown).
  static std::uint64_t memory_bytes(const Lzma2Settings& settings);

 private:
  struct State;
  static Result<Lzma2Encoder> start(const Lzma2Settings& settings, ByteSink& sink,
                                    StepCall between_steps, bool continuation,
                                    MatchFinderThreads threads);
  static Result<std::unique_ptr<State>> prepare(const Lzma2Settings& settings, bool continuation,
                                                bool match_finder_threads);
  explicit Lzma2Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// How a body is cut into segments that are encoded side by side. It depends
// on the settings and the body's size only, so the stream's bytes never
// depend on the machine.
struct SegmentPlan {
  std::uint64_t segment_bytes = 0;  // 0: the body is one segment, whatever its size
  std::uint32_t history_bytes = 0;  // what each later segment's encoder is primed with
};
SegmentPlan plan_segments(const Lzma2Settings& settings, std::uint64_t body_bytes);

// The machine as the worker count sees it: what this process may use of
// it, and what the caller already holds of that for as long as it encodes.
struct MachineLimits {
  unsigned processors = 1;
  std::uint64_t memory = 0;  // 0 when unknown
  std::uint64_t held = 0;
};

// How many workers encode segments of `plan` at once: the processors, at
// most one per segment, and as many as fit the memory budget together with
// their segments; at least one. The budget is a quarter of the memory, and
// at most 512 MiB for preset 1, 1700 MiB for 6 and 700 MiB for 9, less what
// the caller holds.
unsigned worker_count(const Lzma2Settings& settings, const SegmentPlan& plan,
                      std::uint64_t body_bytes, const MachineLimits& machine);

// Engine-internal choices that tests make; never an option of the program.
struct EncoderTuning {
  unsigned workers = 0;  // 0: worker_count for this machine
  // Runs on a worker before each segment, given the segment's index; an
  // error fails that segment as a failing encoder would.
  std::function<Status(std::size_t)> before_segment;
  // Runs where a segment's encoder is about to be made, on whichever thread
  // encodes it, given the segment's index; it may throw std::bad_alloc as
  // the encoder's allocation would.
  std::function<void(std::size_t)> before_encoder;
  // Runs before each worker thread is started; it may throw
  // std::system_error as the thread's creation would.
  std::function<void()> before_thread;
};

// Encodes a body of about `body_bytes` (any length is accepted) as one raw
// LZMA2 stream, cut as plan_segments says: segment k, primed with the
// history before it, is encoded on a worker thread while the caller goes on
// writing. Without a second segment the body is encoded on the calling
// thread alone and the bytes are exactly Lzma2Encoder's. Only the segments in
// flight are held. The output goes to `sink` on the calling thread, in order.
// A worker whose encoder's memory cannot be had stops and leaves its segment
// to the others; when no worker is left, or none could be started, the
// calling thread encodes the segments itself, the same bytes. Only when that
// fails too does the stream fail, out of memory. While the calling thread
// waits for a worker it calls `while_waiting` about every 50 ms (also while
// it encodes a segment itself); an error from it, or any failure, stops
// and joins every worker and is returned. Of several failing segments the first in the stream is
// reported, and a failed allocation is the out-of-memory failure; only an exception of
// while_waiting's own passes through. `sink` and `while_waiting` must outlive the encoder.
// `held_bytes` is what the caller holds while it encodes (its list of
// entries), which the memory budget counts.
class ParallelLzma2Encoder {
 public:
  using WaitCall = std::function<Status()>;
  static Result<ParallelLzma2Encoder> create(const Lzma2Settings& settings,
                                             std::uint64_t body_bytes, ByteSink& sink,
                                             WaitCall while_waiting, EncoderTuning tuning = {},
                                             std::uint64_t held_bytes = 0);
  ParallelLzma2Encoder(ParallelLzma2Encoder&&) noexcept;
  ParallelLzma2Encoder& operator=(ParallelLzma2Encoder&&) = delete;
  // Stops and joins the workers of an unfinished stream.
  ~ParallelLzma2Encoder();
  Status write(std::span<const std::uint8_t> bytes);
  // Waits for every segment, writes them and the end-of-stream byte.
  Status finish();
  // The body's bytes encoded so far: the segments done, and what the
  // encoders of those in flight have finished. Never less than before.
  std::uint64_t encoded_bytes() const;
  // Whether only the last segment is left to encode, every one before it
  // written; before finish, the segment being filled is the last.
  bool finishing() const;
  // The workers started, for tests.
  unsigned workers() const;
  // The workers still encoding: fewer once some found no memory, for tests.
  unsigned live_workers() const;

 private:
  struct State;
  explicit ParallelLzma2Encoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Decodes one raw LZMA2 stream read from `input` through an 8 KiB buffer and
// stops exactly at its end-of-stream byte.
class Lzma2Decoder final : public ByteSource {
 public:
  static Result<Lzma2Decoder> create(std::uint32_t dictionary_size, ByteSource& input);
  Lzma2Decoder(Lzma2Decoder&&) noexcept;
  Lzma2Decoder& operator=(Lzma2Decoder&&) = delete;
  ~Lzma2Decoder() override;
  // Decoded bytes; 0 once the end-of-stream byte has been read. Input that
  // ends before it fails with "failed to fill whole buffer". A fault in the
  // data is reported by the read after the one that returns the bytes
  // decoded before it.
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override;
  // Whether input was read past the end-of-stream byte into the buffer.
  bool has_unconsumed_input() const;

 private:
  struct State;
  explicit Lzma2Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Inflates a raw Deflate stream (no zlib or gzip wrapper) into `output`,
// stopping at the end of the Deflate data or when `output` is full.
// Returns the bytes produced; "corrupt deflate stream" for invalid data,
// "incomplete deflate stream" when the input ends first.
Result<std::size_t> inflate_raw(std::span<const std::uint8_t> input,
                                std::span<std::uint8_t> output);

}  // namespace zelt
