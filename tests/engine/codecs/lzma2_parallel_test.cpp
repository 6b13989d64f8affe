#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <system_error>
#include <random>
#include <thread>

#include "engine/codecs/codecs.hpp"
#include "engine/forward.hpp"
#include "support/lzma2_decode.hpp"
#include "support/scratch.hpp"
#include "support/string_sink.hpp"
#include "support/system.hpp"

namespace zelt {
namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t GiB = MiB << 10;
const EngineError CANCELLED = EngineError::message("Операция отменена");

using testing::bytes_of;
using testing::decode_lzma2;
using testing::StringSink;

std::string text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) out += "entry " + std::to_string(random() % 5000) + " of the text;\n";
  out.resize(size);
  return out;
}

// 10 MiB at preset 1, cut into segments of 3 MiB: the second opens with
// incompressible bytes, the third with a copy of the 512 KiB before it, so
// its first matches reach back across the border.
constexpr Lzma2Settings FAST{static_cast<std::uint32_t>(MiB), 1};
constexpr std::size_t SEGMENT = 3 * MiB;

std::string body() {
  std::string data = text(SEGMENT, 1);
  data += testing::random_bytes(MiB / 2);
  data += text(SEGMENT - MiB / 2, 2);
  data += data.substr(2 * SEGMENT - MiB / 2, MiB / 2);
  data += text(SEGMENT + MiB - MiB / 2, 3);
  return data;
}

EncoderTuning with_workers(unsigned workers) {
  EncoderTuning tuning;
  tuning.workers = workers;
  return tuning;
}

// Workers whose encoders run `before_encoder` as they are made; unless
// `threads_start`, no worker thread can be started, as where the system
// has none to give.
EncoderTuning with_workers(unsigned workers, std::function<void(std::size_t)> before_encoder,
                           bool threads_start) {
  EncoderTuning tuning = with_workers(workers);
  tuning.before_encoder = std::move(before_encoder);
  if (!threads_start) {
    tuning.before_thread = [] {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  }
  return tuning;
}

// Encodes in uneven portions, as packing does file by file.
std::string compress(std::string_view data, const Lzma2Settings& settings, EncoderTuning tuning) {
  StringSink sink;
  auto encoder = ParallelLzma2Encoder::create(
      settings, data.size(), sink, [] { return Status{}; }, tuning);
  EXPECT_TRUE(encoder.has_value());
  for (std::size_t at = 0; at < data.size(); at += 70'001) {
    EXPECT_TRUE(encoder->write(bytes_of(data.substr(at, 70'001))).has_value());
  }
  EXPECT_TRUE(encoder->finish().has_value());
  return sink.data;
}

// Encodes all of `data` at FAST in one write into `sink`, calling
// `while_waiting` as the encoder waits: the outcome of the write and finish.
// The encoder is gone, its workers joined, once this returns.
Status encode_all(std::string_view data, EncoderTuning tuning,
                  ParallelLzma2Encoder::WaitCall while_waiting, StringSink& sink) {
  auto encoder =
      ParallelLzma2Encoder::create(FAST, data.size(), sink, std::move(while_waiting), tuning);
  if (!encoder) return fail(encoder.error());
  ZELT_TRY(encoder->write(bytes_of(data)));
  return encoder->finish();
}

// The kind of every LZMA2 chunk (its control byte without the bits of its
// size), by the position of its first uncompressed byte.
std::map<std::uint64_t, unsigned> chunk_controls(const std::string& stream) {
  std::map<std::uint64_t, unsigned> controls;
  std::uint64_t position = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(stream.at(at)); };
  for (std::size_t at = 0; byte(at) != 0x00;) {
    const unsigned control = byte(at);
    controls[position] = control >= 0x80 ? control & 0xE0 : control;
    if (control == 0x01 || control == 0x02) {
      const std::size_t size = (byte(at + 1) << 8 | byte(at + 2)) + 1;
      position += size;
      at += 3 + size;
    } else {
      position += ((control & 0x1F) << 16 | byte(at + 1) << 8 | byte(at + 2)) + 1;
      at += 5 + (control >= 0xC0) + (byte(at + 3) << 8 | byte(at + 4)) + 1;
    }
  }
  return controls;
}

TEST(PlanSegments, FromTheSettingsAndTheBodyAlone) {
  struct Case {
    Lzma2Settings settings;
    std::uint64_t body;
    SegmentPlan plan;
  };
  const std::uint32_t fast = static_cast<std::uint32_t>(MiB);
  const std::uint32_t balance = static_cast<std::uint32_t>(8 * MiB);
  const std::uint32_t history = static_cast<std::uint32_t>(6 * MiB);
  // Rounds of 14 segments, as few as the largest segment allows, each
  // segment an equal share in whole MiB within the level's limits.
  const Case cases[] = {
      {{fast, 1}, 3 * MiB, {0, 0}},
      {{fast, 1}, 3 * MiB + 1, {3 * MiB, fast}},
      {{fast, 1}, 42 * MiB + 1, {3 * MiB, fast}},
      {{fast, 1}, 100 * GiB, {3 * MiB, fast}},
      // Preset 6 primes three quarters of its dictionary, never less than
      // a MiB.
      {{fast, 6}, 2 * MiB + 1, {2 * MiB, fast}},
      {{2 * fast, 6}, 4 * MiB + 1, {4 * MiB, 3 * fast / 2}},
      {{static_cast<std::uint32_t>(4 * MiB), 6}, 8 * MiB, {0, 0}},
      {{static_cast<std::uint32_t>(4 * MiB), 6},
       8 * MiB + 1,
       {8 * MiB, static_cast<std::uint32_t>(3 * MiB)}},
      {{balance, 6}, 16 * MiB, {0, 0}},
      {{balance, 6}, 16 * MiB + 1, {16 * MiB, history}},
      {{balance, 6}, 224 * MiB, {16 * MiB, history}},
      {{balance, 6}, 224 * MiB + 1, {17 * MiB, history}},
      {{balance, 6}, 560 * MiB, {40 * MiB, history}},
      {{balance, 6}, 600 * MiB, {43 * MiB, history}},
      {{balance, 6}, 896 * MiB, {64 * MiB, history}},
      {{balance, 6}, 896 * MiB + 1, {33 * MiB, history}},
      {{balance, 6}, GiB << 10, {64 * MiB, history}},
      {{static_cast<std::uint32_t>(64 * MiB), 9}, GiB << 10, {0, 0}},
  };
  for (const Case& c : cases) {
    const SegmentPlan plan = plan_segments(c.settings, c.body);
    EXPECT_EQ(plan.segment_bytes, c.plan.segment_bytes) << c.settings.preset << " " << c.body;
    EXPECT_EQ(plan.history_bytes, c.plan.history_bytes) << c.settings.preset << " " << c.body;
  }
}

TEST(WorkerCount, ProcessorsWithinTheMemoryBudget) {
  struct Case {
    Lzma2Settings settings;
    std::uint64_t body;
    MachineLimits machine;
    unsigned workers;
  };
  const Lzma2Settings balance{static_cast<std::uint32_t>(8 * MiB), 6};
  const Lzma2Settings fast{static_cast<std::uint32_t>(MiB), 1};
  const Case cases[] = {
      // One segment is encoded on the calling thread.
      {balance, 8 * MiB, {16, 64 * GiB}, 1},
      // No more workers than segments.
      {balance, 48 * MiB, {16, 64 * GiB}, 3},
      // 14 segments of 20 MiB: a worker holds its 101.4 MiB encoder and
      // 26 MiB of segment, held once are 46 MiB: 12 fit 1700 MiB.
      {balance, 280 * MiB, {32, 64 * GiB}, 12},
      // 28 segments of 37 MiB. A worker holds its encoder and 43 MiB of
      // segment (6 MiB of history and 37 MiB of segment, which its output
      // overwrites); held once are the 43 MiB being filled and the first
      // segment's output (37 MiB): 11 workers fit 1700 MiB, not 12.
      {balance, GiB, {32, 64 * GiB}, 11},
      {balance, GiB, {8, 64 * GiB}, 8},
      // A quarter of 2 GiB of memory: 2.
      {balance, GiB, {32, 2 * GiB}, 2},
      {balance, GiB, {32, 256 * MiB}, 1},
      // 34 segments of 3 MiB at preset 1: a worker takes 13.9 MiB, and 8
      // fit 128 MiB beside the 4 MiB being filled and the first output.
      {fast, 100 * MiB, {64, 512 * MiB}, 8},
      // Preset 1 keeps to 512 MiB however many processors: 36 workers.
      {fast, 4 * GiB, {64, 64 * GiB}, 36},
      // 896 MiB is 14 segments of 64 MiB: 9 workers of 171.4 MiB fit
      // 1700 MiB beside the 134 MiB held once.
      {balance, 896 * MiB, {32, 64 * GiB}, 9},
      // The caller's entries count: 200 MiB of them leave room for 7, and
      // 100 MiB at preset 1 for 29; with more than the budget, one.
      {balance, 896 * MiB, {32, 64 * GiB, 200 * MiB}, 7},
      {fast, 4 * GiB, {64, 64 * GiB, 100 * MiB}, 29},
      {balance, 896 * MiB, {32, 64 * GiB, 2 * GiB}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_count(c.settings, plan_segments(c.settings, c.body), c.body, c.machine),
              c.workers)
        << c.body << " " << c.machine.processors << " " << c.machine.memory << " "
        << c.machine.held;
  }
}

TEST(ParallelLzma2, OneStandardStreamWhateverTheWorkers) {
  const std::string data = body();
  ASSERT_EQ(data.size(), 10 * MiB);
  ASSERT_EQ(plan_segments(FAST, data.size()).segment_bytes, SEGMENT);
  const std::string stream = compress(data, FAST, with_workers(1));
  for (unsigned workers : {2u, 4u}) {
    EXPECT_TRUE(compress(data, FAST, with_workers(workers)) == stream) << workers << " workers";
  }
  EXPECT_TRUE(decode_lzma2(stream, FAST.dictionary_size, data.size()) == data);

  // One dictionary reset, at the start; each segment opens with a state
  // reset and the properties, or a stored chunk when it starts incompressible.
  const auto controls = chunk_controls(stream);
  for (const auto& [position, kind] : controls) {
    if (position % SEGMENT == 0) continue;
    EXPECT_TRUE(kind != 0xE0 && kind != 0x01) << position << ": " << kind;
  }
  const std::vector<unsigned> expected{0xE0, 0x02, 0xC0, 0xC0};
  std::vector<unsigned> opening;
  for (std::uint64_t start = 0; start < data.size(); start += SEGMENT)
    opening.push_back(controls.at(start));
  EXPECT_EQ(opening, expected);

#ifndef _WIN32  // the xz program is the Linux one
  testing::ScratchDir dir;
  const auto stream_path = dir.write("stream.lzma2", stream);
  const std::string command = "xz --format=raw --lzma2=dict=1MiB -dc '" + stream_path.string() +
                              "' > '" + (dir / "out").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(testing::read_file(dir / "out") == data);
#endif
}

// Workers without memory for their encoders leave their segments to the
// others, down to the calling thread, and threads that cannot be started
// leave it alone from the start: the stream stays the same. The first
// segment does not compress at all, so its output takes all the room it has.
TEST(ParallelLzma2, TheSameStreamWithFewerWorkersOrNone) {
  struct Case {
    const char* name;
    unsigned workers;
    unsigned encoders_without_memory;  // the first ones tried, on any thread
    bool threads_start;
    unsigned started;
    unsigned left;
  };
  const Case cases[] = {
      {"2 of 3 workers without memory", 3, 2, true, 3, 1},
      {"every worker without memory", 3, 3, true, 3, 0},
      {"no thread", 3, 0, false, 0, 0},
  };
  const std::string data = testing::random_bytes(SEGMENT) + body().substr(SEGMENT);
  const std::size_t threads_before = testing::thread_count();
  const std::string stream = compress(data, FAST, with_workers(4));
  EXPECT_TRUE(decode_lzma2(stream, FAST.dictionary_size, data.size()) == data);
  for (const Case& c : cases) {
    std::atomic<unsigned> tried{0};
    const EncoderTuning tuning = with_workers(
        c.workers,
        [&](std::size_t) {
          if (tried++ < c.encoders_without_memory) throw std::bad_alloc();
        },
        c.threads_start);
    StringSink sink;
    auto encoder = ParallelLzma2Encoder::create(
        FAST, data.size(), sink, [] { return Status{}; }, tuning);
    ASSERT_TRUE(encoder.has_value()) << c.name;
    EXPECT_EQ(encoder->workers(), c.started) << c.name;
    for (std::size_t at = 0; at < data.size(); at += 70'001) {
      ASSERT_TRUE(encoder->write(bytes_of(data.substr(at, 70'001)))) << c.name;
    }
    const Status finished = encoder->finish();
    ASSERT_TRUE(finished) << c.name << ": " << finished.error().short_rendering();
    EXPECT_EQ(encoder->live_workers(), c.left) << c.name;
    EXPECT_TRUE(sink.data == stream) << c.name;
  }
  EXPECT_TRUE(testing::threads_return_to(threads_before));
}

// When not even the calling thread can have an encoder's memory, the stream
// fails out of memory, and an exception on a worker is a failure too.
TEST(ParallelLzma2, NoEncoderAnywhereIsOutOfMemory) {
  struct Case {
    const char* name;
    bool threads_start;
    std::function<void(std::size_t)> before_encoder;
    EngineError expected;
  };
  const Case cases[] = {
      {"no memory anywhere", true, [](std::size_t) { throw std::bad_alloc(); },
       EngineError::message("out of memory")},
      {"no thread and no memory", false, [](std::size_t) { throw std::bad_alloc(); },
       EngineError::message("out of memory")},
      {"a worker's exception", true,
       [](std::size_t segment) {
         if (segment == 1) throw std::length_error("too long");
       },
       EngineError::with_cause("encoding failed unexpectedly", "too long")},
  };
  const std::string data = body();
  const std::size_t threads_before = testing::thread_count();
  for (const Case& c : cases) {
    StringSink sink;
    auto encoder = ParallelLzma2Encoder::create(
        FAST, data.size(), sink, [] { return Status{}; },
        with_workers(3, c.before_encoder, c.threads_start));
    ASSERT_TRUE(encoder.has_value()) << c.name;
    Status outcome = encoder->write(bytes_of(data));
    if (outcome) outcome = encoder->finish();
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), c.expected) << c.name;
    encoder = fail(c.expected);
    EXPECT_TRUE(testing::threads_return_to(threads_before)) << c.name;
  }
}

// Of two failing segments the first in the stream is reported, whichever
// fails first: each waits for the other only to fail after it.
TEST(ParallelLzma2, TheFirstFailureInTheStreamIsReported) {
  const std::string data = body();
  ASSERT_EQ((data.size() + SEGMENT - 1) / SEGMENT, 4u);
  const EngineError second = EngineError::message("second segment");
  const EngineError fourth = EngineError::message("fourth segment");
  for (const std::size_t failing_first : {1u, 3u}) {
    std::atomic<bool> first_failed{false};
    EncoderTuning tuning = with_workers(4);
    tuning.before_segment = [&](std::size_t segment) -> Status {
      if (segment != 1 && segment != 3) return {};
      if (segment != failing_first) {
        while (!first_failed) std::this_thread::yield();
      } else {
        first_failed = true;
      }
      return fail(segment == 1 ? second : fourth);
    };
    StringSink sink;
    auto encoder = ParallelLzma2Encoder::create(
        FAST, data.size(), sink, [] { return Status{}; }, tuning);
    ASSERT_TRUE(encoder.has_value());
    Status outcome = encoder->write(bytes_of(data));
    if (outcome) outcome = encoder->finish();
    ASSERT_FALSE(outcome) << failing_first;
    EXPECT_EQ(outcome.error(), second) << "segment " << failing_first << " failing first";
  }
}

TEST(ParallelLzma2, ABodyOfOneSegmentIsTheSingleThreadedStream) {
  const std::string data = text(MiB + MiB / 2, 4);
  const Lzma2Settings settings{static_cast<std::uint32_t>(2 * MiB), 6};
  StringSink single;
  auto encoder = Lzma2Encoder::create(settings, single);
  ASSERT_TRUE(encoder->write(bytes_of(data)));
  ASSERT_TRUE(encoder->finish());
  EXPECT_TRUE(compress(data, settings, with_workers(4)) == single.data);
}

// Preset 9 encodes its body on the calling thread within the writes; between
// the chunks of a long write it still makes its call while waiting, before
// the body's end, and a refusal there ends the write.
TEST(ParallelLzma2, ARefusalBetweenTheChunksOfOneWriteEndsIt) {
  const std::string data = text(2 * MiB, 5);
  // The first chunk's output is held until longer than the interval between
  // calls has passed, so that the call after that chunk is due.
  class HoldingSink final : public ByteSink {
   public:
    Status write(std::span<const std::uint8_t> bytes) override {
      if (data.empty()) std::this_thread::sleep_until(due);
      data.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return {};
    }
    std::chrono::steady_clock::time_point due =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    std::string data;
  } sink;
  const ParallelLzma2Encoder* seen = nullptr;
  int calls = 0;
  bool finishing_when_called = true;
  auto encoder = ParallelLzma2Encoder::create(
      Lzma2Settings{static_cast<std::uint32_t>(MiB), 9}, data.size(), sink,
      [&]() -> Status {
        ++calls;
        finishing_when_called = seen->finishing();
        return fail(CANCELLED);
      },
      with_workers(2));
  ASSERT_TRUE(encoder.has_value());
  EXPECT_EQ(encoder->workers(), 0u);
  seen = &*encoder;
  const Status outcome = encoder->write(bytes_of(data));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), CANCELLED);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(finishing_when_called);
  EXPECT_TRUE(encoder->finishing());
  EXPECT_LT(sink.data.size(), data.size() / 2);
}

// Every failure is returned as it is, and no worker is left running.
TEST(ParallelLzma2, FailuresStopEveryWorker) {
  const std::string data = body();
  const EngineError injected = EngineError::message("out of memory");
  const std::size_t threads_before = testing::thread_count();
  for (std::size_t failing : {0u, 2u, 3u}) {
    StringSink sink;
    EncoderTuning tuning = with_workers(3);
    tuning.before_segment = [&](std::size_t segment) -> Status {
      if (segment == failing) return fail(injected);
      return {};
    };
    auto encoder = ParallelLzma2Encoder::create(
        FAST, data.size(), sink, [] { return Status{}; }, tuning);
    ASSERT_TRUE(encoder.has_value());
    EXPECT_EQ(encoder->workers(), 3u);
    Status outcome = encoder->write(bytes_of(data));
    if (outcome) outcome = encoder->finish();
    ASSERT_FALSE(outcome) << "segment " << failing;
    EXPECT_EQ(outcome.error(), injected);
    encoder = fail(injected);
    EXPECT_TRUE(testing::threads_return_to(threads_before)) << "segment " << failing;
  }
}

// A segment much slower than the others holds back its writing, not the
// other workers: while segment 0 waits, the second worker goes on to
// segment 6, four spare segments per worker beyond the two in hand. Should
// the pool stall instead, the call while waiting gives up after five
// minutes, time enough for the sanitizers on a loaded machine.
TEST(ParallelLzma2, ASlowSegmentLeavesTheOtherWorkersGoingOn) {
  const std::string data = text(6 * SEGMENT + 64 * 1024, 4);
  ASSERT_EQ(plan_segments(FAST, data.size()).segment_bytes, SEGMENT);
  std::atomic<std::size_t> latest_started{0};
  std::atomic<bool> given_up{false};
  EncoderTuning tuning = with_workers(2);
  tuning.before_segment = [&](std::size_t segment) -> Status {
    if (segment != 0) {
      latest_started = std::max<std::size_t>(latest_started, segment);
      return {};
    }
    while (latest_started < 6 && !given_up) std::this_thread::yield();
    return {};
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  StringSink sink;
  const Status outcome = encode_all(
      data, tuning,
      [&]() -> Status {
        if (std::chrono::steady_clock::now() < deadline) return {};
        given_up = true;
        return fail(CANCELLED);
      },
      sink);
  ASSERT_TRUE(outcome) << outcome.error().text();
  EXPECT_FALSE(given_up);
  EXPECT_TRUE(decode_lzma2(sink.data, FAST.dictionary_size, data.size()) == data);
}

// The workers hold their first segments until the calling thread has waited
// for them: its call while waiting refuses, and that refusal is the outcome.
TEST(ParallelLzma2, ARefusalWhileWaitingStopsEveryWorker) {
  const std::string data = body();
  const std::size_t threads_before = testing::thread_count();
  std::atomic<bool> waited{false};
  StringSink sink;
  EncoderTuning tuning = with_workers(2);
  tuning.before_segment = [&](std::size_t) -> Status {
    while (!waited) std::this_thread::yield();
    return {};
  };
  const Status outcome = encode_all(
      data, tuning,
      [&]() -> Status {
        waited = true;
        return fail(CANCELLED);
      },
      sink);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), CANCELLED);
  EXPECT_TRUE(sink.data.empty());
  EXPECT_TRUE(testing::threads_return_to(threads_before));
}

}  // namespace
}  // namespace zelt
