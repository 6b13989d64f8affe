// Packing with several encoder workers: the archive does not depend on their
// number, and a refusal or a failing worker stops all of them, leaving
// nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>
#include <thread>

#include "engine/write/pack_with_tuning.hpp"
#include "support/operation_test.hpp"
#include "support/pack_decode.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

EncoderTuning with_workers(unsigned workers) {
  EncoderTuning tuning;
  tuning.workers = workers;
  return tuning;
}

// About 8.5 MiB at level 1, three segments of 4 MiB: incompressible bytes,
// then lines.
class ParallelPackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.write("x/a.bin", random_bytes(MIB / 2));
    std::string lines;
    for (int n = 0; lines.size() < 8 * MIB; ++n) lines += "line " + std::to_string(n % 7919) + "\n";
    scratch_.write("x/b.txt", lines);
    scratch_.write("x/c/d.txt", "delta");
  }

  Result<Report> pack_x(ProgressObserver& observer, const EncoderTuning& tuning) const {
    return pack({scratch_ / "x"}, output_, CompressionLevel::Fast, observer, tuning);
  }

  ScratchDir scratch_;
  fs::path output_ = scratch_.make_dir("out") / "x.zelt";
};

// Workers without memory, and threads that cannot start, leave the segments
// to the others and at last to the calling thread.
EncoderTuning without_memory_for(unsigned encoders, std::atomic<unsigned>& tried) {
  EncoderTuning tuning = with_workers(3);
  tuning.before_encoder = [encoders, &tried](std::size_t) {
    if (tried++ < encoders) throw std::bad_alloc();
  };
  return tuning;
}

EncoderTuning without_threads() {
  EncoderTuning tuning = with_workers(3);
  tuning.before_thread = [] {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  return tuning;
}

TEST_F(ParallelPackTest, TheArchiveDoesNotDependOnTheWorkers) {
  std::string archive;
  std::atomic<unsigned> tried{0};
  const std::pair<const char*, EncoderTuning> tunings[] = {
      {"1 worker", with_workers(1)},
      {"3 workers", with_workers(3)},
      {"8 workers", with_workers(8)},
      {"2 of 3 workers without memory", without_memory_for(2, tried)},
      {"no worker with memory", without_memory_for(3, tried)},
      {"no thread", without_threads()},
  };
  for (const auto& [workers, tuning] : tunings) {
    tried = 0;
    SilentObserver observer;
    auto report = pack_x(observer, tuning);
    ASSERT_TRUE(report) << report.error().short_rendering();
    if (archive.empty()) {
      archive = read_file(output_);
      auto decoded = decode_archive(output_);
      ASSERT_TRUE(decoded) << decoded.error();
      ASSERT_EQ(decoded->entries.size(), 5u);
      EXPECT_TRUE(decoded->entries[2].content == read_file(scratch_ / "x/a.bin"));
      EXPECT_TRUE(decoded->entries[3].content == read_file(scratch_ / "x/b.txt"));
    } else {
      EXPECT_TRUE(read_file(output_) == archive) << workers << " workers";
    }
    fs::remove(output_);
  }
}

// Cancels at the first call, then at the second, and so on until a run ends
// unrefused. While it waits for workers, pack repeats its last call, so the
// number of calls differs from run to run; every one must stop the run.
TEST_F(ParallelPackTest, CancellingAtAnyCallStopsEveryWorkerAndLeavesNothing) {
  const auto before = snapshot(scratch_.path());
  const std::size_t threads = thread_count();
  const std::thread::id caller = std::this_thread::get_id();
  for (std::size_t stop = 1;; ++stop) {
    ASSERT_LT(stop, 1000u) << "never finished";
    bool on_caller = true;
    RecordingObserver observer([&, call = std::size_t{0}](const ProgressCall&) mutable -> Status {
      on_caller = on_caller && std::this_thread::get_id() == caller;
      if (++call == stop) return fail(CANCELLED);
      return {};
    });
    auto report = pack_x(observer, with_workers(3));
    EXPECT_TRUE(on_caller) << "call " << stop;
    EXPECT_TRUE(threads_return_to(threads)) << "call " << stop;
    for (std::size_t call = 1; call < observer.calls.size(); ++call) {
      EXPECT_LE(observer.calls[call - 1].fraction, observer.calls[call].fraction)
          << "call " << call;
    }
    if (report) {
      EXPECT_GT(stop, observer.calls.size());
      break;
    }
    EXPECT_EQ(report.error(), CANCELLED) << "call " << stop;
    EXPECT_EQ(observer.calls.size(), stop) << "no call after the cancel";
    EXPECT_EQ(snapshot(scratch_.path()), before)
        << "call " << stop << ", " << observer.calls.back().label;
  }
}

// Without memory for a single encoder pack fails out of memory, and leaves
// nothing behind.
TEST_F(ParallelPackTest, NoMemoryForAnyEncoderLeavesNothing) {
  const auto before = snapshot(scratch_.path());
  const std::size_t threads = thread_count();
  for (const bool threads_start : {true, false}) {
    EncoderTuning tuning = threads_start ? with_workers(3) : without_threads();
    tuning.before_encoder = [](std::size_t) { throw std::bad_alloc(); };
    SilentObserver observer;
    auto report = pack_x(observer, tuning);
    ASSERT_FALSE(report) << threads_start;
    EXPECT_EQ(report.error(), EngineError::message("out of memory")) << threads_start;
    EXPECT_TRUE(threads_return_to(threads)) << threads_start;
    EXPECT_EQ(snapshot(scratch_.path()), before) << threads_start;
  }
}

TEST_F(ParallelPackTest, AFailingWorkerIsTheError) {
  const auto before = snapshot(scratch_.path());
  const std::size_t threads = thread_count();
  const EngineError injected = EngineError::message("out of memory");
  for (std::size_t failing : {0u, 1u, 2u}) {
    EncoderTuning tuning = with_workers(3);
    tuning.before_segment = [&](std::size_t segment) -> Status {
      if (segment == failing) return fail(injected);
      return {};
    };
    SilentObserver observer;
    auto report = pack_x(observer, tuning);
    ASSERT_FALSE(report) << "segment " << failing;
    EXPECT_EQ(report.error(), injected) << "segment " << failing;
    EXPECT_TRUE(threads_return_to(threads)) << "segment " << failing;
    EXPECT_EQ(snapshot(scratch_.path()), before) << "segment " << failing;
  }
}

}  // namespace
}  // namespace zelt
