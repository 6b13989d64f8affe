#include "engine/read/background_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/format.hpp"
#include "engine/forward.hpp"
#include "engine/texts.hpp"

namespace zelt {
namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

constexpr std::size_t KIB = 1 << 10;
constexpr std::size_t MIB = 1 << 20;
// The writer's ring holds three chunks of the largest size.
constexpr std::size_t RING = 3 * CHUNK_BYTES;

// The byte at `offset` of the file numbered `file`: no two chunks alike.
std::uint8_t pattern(std::size_t file, std::uint64_t offset) {
  return static_cast<std::uint8_t>(offset * 7 + offset / 4093 + file * 31);
}

std::string content_of(std::size_t file, std::uint64_t size) {
  std::string content(size, '\0');
  for (std::uint64_t offset = 0; offset < size; ++offset) {
    content[offset] = static_cast<char>(pattern(file, offset));
  }
  return content;
}

// How slow the fake disk is: a pause at every step and one per mebibyte
// written. Slowness only makes the queue and the ring fill; no verdict
// depends on it.
struct Slowness {
  Micros per_step{0};
  Micros per_mib{0};
};

enum class Fault { none, error, out_of_memory, exception };

// Steps that record what they were asked to do, at the given speed, failing
// as told at the step numbered `fault_at` (from 1).
class FakeSteps final : public WriteSteps {
 public:
  explicit FakeSteps(Slowness slowness = {}, std::size_t fault_at = 0, Fault fault = Fault::none)
      : slowness_(slowness), fault_at_(fault_at), fault_(fault) {}

  Status add_folder(std::string_view name) override {
    return step("folder " + std::string(name), {}, [] {});
  }
  Status create_file(std::string_view name) override {
    return step("create " + std::string(name), {}, [&] { open_ = std::string(name); });
  }
  Status write(std::span<const std::uint8_t> bytes) override {
    return step("write " + std::to_string(bytes.size()), bytes,
                [&] { contents_[open_].append(bytes.begin(), bytes.end()); });
  }
  Status close_file(std::uint64_t nanoseconds_since_1970) override {
    return step("close " + std::to_string(nanoseconds_since_1970), {}, [] {});
  }

  // Waits until the step numbered `number` has begun.
  void wait_until_begun(std::size_t number) {
    std::unique_lock lock(mutex_);
    begun_changed_.wait(lock, [&] { return begun_ >= number; });
  }
  bool done(const std::string& event) {
    std::lock_guard lock(mutex_);
    return std::find(log_.begin(), log_.end(), event) != log_.end();
  }

  // Read once the writer has finished.
  const std::vector<std::string>& log() const { return log_; }
  const std::map<std::string, std::string>& contents() const { return contents_; }
  const std::set<std::thread::id>& threads() const { return threads_; }

 private:
  template <typename Record>
  Status step(std::string event, std::span<const std::uint8_t> bytes, Record record) {
    std::size_t number = 0;
    {
      std::lock_guard lock(mutex_);
      number = ++begun_;
      threads_.insert(std::this_thread::get_id());
    }
    begun_changed_.notify_all();
    std::this_thread::sleep_for(slowness_.per_step + slowness_.per_mib * bytes.size() / MIB);
    if (number == fault_at_) {
      switch (fault_) {
        case Fault::error: return fail(EngineError::message("disk full"));
        case Fault::out_of_memory: throw std::bad_alloc();
        case Fault::exception: throw std::runtime_error("bad sector");
        case Fault::none: break;
      }
    }
    std::lock_guard lock(mutex_);
    record();
    log_.push_back(std::move(event));
    return {};
  }

  const Slowness slowness_;
  const std::size_t fault_at_;
  const Fault fault_;
  std::mutex mutex_;
  std::condition_variable begun_changed_;
  std::size_t begun_ = 0;
  std::string open_;
  std::vector<std::string> log_;
  std::map<std::string, std::string> contents_;
  std::set<std::thread::id> threads_;
};

// A piece of a file's content: decoded into the ring, or handed over in a
// buffer of its own.
struct Chunk {
  std::size_t length = 0;
  bool own_buffer = false;
};

struct Entry {
  std::string name;
  bool folder = false;
  std::vector<Chunk> chunks;
};

Entry file(std::string name, std::vector<Chunk> chunks) {
  return Entry{std::move(name), false, std::move(chunks)};
}
Entry folder(std::string name) { return Entry{std::move(name), true, {}}; }

// Files of one ring chunk each: `count` empty files named with `prefix`.
std::vector<Entry> empty_files(const std::string& prefix, int count) {
  std::vector<Entry> entries;
  for (int i = 0; i < count; ++i) entries.push_back(file(prefix + std::to_string(i), {}));
  return entries;
}

std::vector<Entry> join(std::vector<std::vector<Entry>> parts) {
  std::vector<Entry> entries;
  for (auto& part : parts) entries.insert(entries.end(), part.begin(), part.end());
  return entries;
}

// Hands the entries to the writer as an extraction does, the file numbered
// i closing with time i, and ends with finish(): the first failure.
Status drive(BackgroundWriter& writer, FakeSteps& steps, const std::vector<Entry>& entries) {
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const Entry& entry = entries[index];
    if (entry.folder) {
      ZELT_TRY(writer.add_folder(entry.name));
      // A folder is made before add_folder returns.
      EXPECT_TRUE(steps.done("folder " + entry.name)) << entry.name;
      continue;
    }
    ZELT_TRY(writer.create_file(entry.name));
    std::uint64_t offset = 0;
    for (const Chunk& chunk : entry.chunks) {
      if (chunk.own_buffer) {
        std::vector<std::uint8_t> bytes(chunk.length);
        for (auto& byte : bytes) byte = pattern(index, offset++);
        ZELT_TRY(writer.write(std::move(bytes)));
      } else {
        ZELT_ASSIGN_OR_RETURN(auto part, writer.reserve(chunk.length));
        EXPECT_EQ(part.size(), chunk.length);
        for (auto& byte : part) byte = pattern(index, offset++);
        ZELT_TRY(writer.write_reserved());
      }
    }
    ZELT_TRY(writer.close_file(index));
  }
  return writer.finish();
}

std::vector<std::string> expected_log(const std::vector<Entry>& entries) {
  std::vector<std::string> log;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const Entry& entry = entries[index];
    if (entry.folder) {
      log.push_back("folder " + entry.name);
      continue;
    }
    log.push_back("create " + entry.name);
    for (const Chunk& chunk : entry.chunks) log.push_back("write " + std::to_string(chunk.length));
    log.push_back("close " + std::to_string(index));
  }
  return log;
}

std::map<std::string, std::string> expected_contents(const std::vector<Entry>& entries) {
  std::map<std::string, std::string> contents;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    std::uint64_t size = 0;
    for (const Chunk& chunk : entries[index].chunks) size += chunk.length;
    if (size > 0) contents[entries[index].name] = content_of(index, size);
  }
  return contents;
}

// The fake's pauses over a whole scenario.
Micros planned_pauses(const std::vector<Entry>& entries, Slowness slowness) {
  Micros total{0};
  for (const Entry& entry : entries) {
    total += slowness.per_step * (entry.folder ? 1 : 2 + entry.chunks.size());
    for (const Chunk& chunk : entry.chunks) total += slowness.per_mib * chunk.length / MIB;
  }
  return total;
}

// Runs `scenario` on this thread and ends the process with a message when it
// has not returned within `limit`: a writer that hangs fails its test rather
// than stalling the run, and no hung thread keeps the process from ending.
template <typename Scenario>
void under_watchdog(const std::string& what, std::chrono::milliseconds limit, Scenario scenario) {
  std::mutex mutex;
  std::condition_variable changed;
  bool returned = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return returned; })) {
      std::fprintf(stderr, "WATCHDOG: %s did not end within %lld s: the writer hangs\n",
                   what.c_str(), static_cast<long long>(limit.count() / 1000));
      std::fflush(stderr);
      std::_Exit(1);
    }
  });
  scenario();
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  changed.notify_one();
  watchdog.join();
}

// Generous: the fake's own pauses many times over, and half a minute more.
std::chrono::milliseconds limit_for(Micros pauses) {
  return 30s + std::chrono::duration_cast<std::chrono::milliseconds>(pauses * 50);
}

struct Scenario {
  std::string name;
  std::vector<Entry> entries;
};

// Ring positions are given as the content decoded into the ring before the
// chunk in question; a chunk that does not fit before the ring's end starts
// it again, the bytes left there skipped.
std::vector<Scenario> scenarios() {
  const Chunk mib{MIB};
  return {
      // 0, 1 and 2 MiB: the third chunk ends exactly at the ring's end and
      // the fourth starts it again with nothing skipped.
      {"whole chunks end at the ring's end", {file("a", {mib, mib, mib, mib, mib})}},
      // At 2 MiB + 1 a whole chunk is one byte too long: 1 MiB - 1 skipped.
      {"one byte too long for the ring's end",
       {file("a", {mib, mib, {1}}), file("b", {mib, mib, mib})}},
      // Tiny chunks up to the last byte, one that fills it exactly, then one
      // of two bytes at the last byte: one byte skipped.
      {"the ring's last bytes",
       {file("a", {mib, mib, {MIB - 2}, {1}, {1}, {2}, {MIB - 1}, {2}, {2}})}},
      // Prime sizes that end every lap of the ring at another place, in
      // files of several chunks and in files of one.
      {"uneven chunks around and around",
       {file("a", std::vector<Chunk>(13, Chunk{999'983})),
        file("b", std::vector<Chunk>(40, Chunk{65'521})), file("c", {{523'847}}),
        file("d", {{1'048'573}}), file("e", {{786'433}})}},
      // 2.25 MiB decoded, then a chunk of 1 MiB that starts the ring again
      // while thousands of small steps fill the queue.
      {"wrapping chunks among many small files",
       join({{file("big0", {mib, mib, {256 * KIB}})},
             empty_files("e", 2500),
             {file("big1", {mib, {1}}), file("big2", {{768 * KIB}, {MIB - 1}})},
             empty_files("f", 2500),
             {file("big3", {mib, mib})}})},
      // Folders between files, and chunks in buffers of their own beside
      // those in the ring.
      {"folders and chunks of their own",
       {folder("d"), file("d/a", {{3 * MIB, true}, mib, {5}}), folder("d/e"),
        file("d/e/b", {{100, true}, {MIB - 7}, {2 * MIB + 3, true}}), folder("f"),
        file("f/c", {})}},
  };
}

const std::vector<std::pair<std::string, Slowness>> SPEEDS = {
    {"fast", {}},
    {"slow steps", {Micros{200}, Micros{0}}},
    {"slow writes", {Micros{0}, Micros{20'000}}},
};

TEST(BackgroundWriter, WritesEveryScenarioInOrderAtEverySpeed) {
  for (const auto& [speed, slowness] : SPEEDS) {
    for (const auto& scenario : scenarios()) {
      if (speed == "slow steps" && scenario.entries.size() > 100) continue;
      SCOPED_TRACE(scenario.name + ", " + speed);
      FakeSteps steps(slowness);
      BackgroundWriter writer(steps);
      under_watchdog(scenario.name + " (" + speed + ")",
                     limit_for(planned_pauses(scenario.entries, slowness)), [&] {
                       ASSERT_TRUE(writer.start());
                       ASSERT_TRUE(drive(writer, steps, scenario.entries));
                     });
      EXPECT_EQ(steps.log(), expected_log(scenario.entries));
      EXPECT_TRUE(steps.contents() == expected_contents(scenario.entries));
      ASSERT_EQ(steps.threads().size(), 1u);
      EXPECT_NE(*steps.threads().begin(), std::this_thread::get_id());
    }
  }
}

// Thousands of small files on a slow disk: the queue fills and drains over
// and over, with chunks that start the ring again in between.
TEST(BackgroundWriter, FillsTheQueueWithSmallStepsOnASlowDisk) {
  const auto entries = scenarios()[4].entries;
  const Slowness slowness{Micros{50}, Micros{2'000}};
  FakeSteps steps(slowness);
  BackgroundWriter writer(steps);
  under_watchdog("small steps on a slow disk", limit_for(planned_pauses(entries, slowness)), [&] {
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(drive(writer, steps, entries));
  });
  EXPECT_EQ(steps.log(), expected_log(entries));
  EXPECT_TRUE(steps.contents() == expected_contents(entries));
}

// The ring at 2.25 MiB, a chunk of 1 MiB that starts it again, and the queue
// full when that chunk is handed over: here a chunk of 2 MiB in its own
// buffer, which holds its weight in the queue while the slow disk writes it.
// The decoding thread must be woken once the queue has room, whatever the
// ring then holds.
TEST(BackgroundWriter, ReportedDeadlockWrappingChunkWithTheQueueFull) {
  const Slowness slowness{Micros{0}, Micros{100'000}};
  FakeSteps steps(slowness);
  BackgroundWriter writer(steps);
  const std::vector<Entry> entries = {
      file("a", {{MIB}, {MIB}, {256 * KIB}, {2 * MIB, true}, {MIB}})};
  under_watchdog("the reported deadlock", limit_for(planned_pauses(entries, slowness)), [&] {
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.create_file("a"));
    std::uint64_t offset = 0;
    for (const std::size_t length : {MIB, MIB, 256 * KIB}) {
      auto part = writer.reserve(length);
      ASSERT_TRUE(part);
      for (auto& byte : *part) byte = pattern(0, offset++);
      ASSERT_TRUE(writer.write_reserved());
    }
    std::vector<std::uint8_t> own(2 * MIB);
    for (auto& byte : own) byte = pattern(0, offset++);
    ASSERT_TRUE(writer.write(std::move(own)));
    // The disk is writing the buffer of its own (step 5), so the ring's
    // first three chunks are back and the queue is full.
    steps.wait_until_begun(5);
    auto part = writer.reserve(MIB);
    ASSERT_TRUE(part);
    for (auto& byte : *part) byte = pattern(0, offset++);
    ASSERT_TRUE(writer.write_reserved());
    ASSERT_TRUE(writer.close_file(0));
    ASSERT_TRUE(writer.finish());
  });
  EXPECT_EQ(steps.log(),
            (std::vector<std::string>{"create a", "write 1048576", "write 1048576", "write 262144",
                                      "write 2097152", "write 1048576", "close 0"}));
  EXPECT_TRUE(steps.contents() == expected_contents(entries));
}

TEST(BackgroundWriter, RefusesAChunkBeyondItsContract) {
  FakeSteps steps;
  BackgroundWriter writer(steps);
  under_watchdog("refusals", 30s, [&] {
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(writer.create_file("a"));
    for (const std::size_t length : {CHUNK_BYTES + 1, RING, RING + 1, std::size_t{1} << 40}) {
      auto part = writer.reserve(length);
      ASSERT_FALSE(part) << length;
      EXPECT_EQ(part.error(), EngineError::message(texts::CHUNK_TOO_LARGE));
    }
    // Nothing reserved: nothing to queue.
    auto queued = writer.write_reserved();
    ASSERT_FALSE(queued);
    EXPECT_EQ(queued.error(), EngineError::message(texts::WRITER_OUT_OF_ORDER));
    // The refusals leave the writer as it was.
    auto part = writer.reserve(CHUNK_BYTES);
    ASSERT_TRUE(part);
    std::fill(part->begin(), part->end(), std::uint8_t{7});
    ASSERT_TRUE(writer.write_reserved());
    ASSERT_TRUE(writer.close_file(1));
    ASSERT_TRUE(writer.finish());
  });
  EXPECT_EQ(steps.log(), (std::vector<std::string>{"create a", "write 1048576", "close 1"}));
  // Once finished, it takes nothing more.
  auto late = writer.create_file("b");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), EngineError::message(texts::WRITER_OUT_OF_ORDER));
}

std::thread no_thread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}
std::thread no_memory_for_a_thread(std::function<void()>) { throw std::bad_alloc(); }

const std::vector<std::pair<std::string, StartThread>> THREAD_STARTS = {
    {"a thread", start_system_thread},
    {"no thread", no_thread},
    {"no memory for a thread", no_memory_for_a_thread},
};

TEST(BackgroundWriter, WithoutAThreadWritesOnTheCallingThread) {
  const auto entries = scenarios()[5].entries;
  for (const auto& [start, start_thread] : THREAD_STARTS) {
    if (start_thread == start_system_thread) continue;
    SCOPED_TRACE(start);
    FakeSteps steps;
    BackgroundWriter writer(steps, start_thread);
    under_watchdog(start, 30s, [&] {
      ASSERT_TRUE(writer.start());
      ASSERT_TRUE(drive(writer, steps, entries));
    });
    EXPECT_EQ(steps.log(), expected_log(entries));
    EXPECT_TRUE(steps.contents() == expected_contents(entries));
    EXPECT_EQ(steps.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
  }
}

// The fault comes at the third step, the first chunk of "d/a"; the writer
// performs nothing after it, and every later call and finish() report it.
TEST(BackgroundWriter, FirstFailureStopsTheWriterAndIsReportedEverAfter) {
  const std::vector<std::pair<Fault, EngineError>> faults = {
      {Fault::error, EngineError::message("disk full")},
      {Fault::out_of_memory, EngineError::message(texts::OUT_OF_MEMORY)},
      {Fault::exception,
       EngineError::with_cause("writing the extracted files failed unexpectedly", "bad sector")},
  };
  const auto entries = scenarios()[5].entries;
  for (const auto& [start, start_thread] : THREAD_STARTS) {
    for (const auto& [fault, error] : faults) {
      SCOPED_TRACE(start + ", " + error.text());
      FakeSteps steps({}, 3, fault);
      BackgroundWriter writer(steps, start_thread);
      under_watchdog(start + ", " + error.text(), 30s, [&] {
        ASSERT_TRUE(writer.start());
        auto driven = drive(writer, steps, entries);
        ASSERT_FALSE(driven);
        EXPECT_EQ(driven.error(), error);
        auto late = writer.create_file("late");
        ASSERT_FALSE(late);
        EXPECT_EQ(late.error(), error);
        auto finished = writer.finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error(), error);
      });
      EXPECT_EQ(steps.log(), (std::vector<std::string>{"folder d", "create d/a"}));
    }
  }
}

}  // namespace
}  // namespace zelt
