// When the world fails under an operation: writes refused by a file-size
// limit, an archive that changes while it is read, and a cancel at every
// single progress call. Each time the error reaches the caller, the folders
// look exactly as before and no thread is left running.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine.hpp"
#include "support/archive_builder.hpp"
#include "support/recording_observer.hpp"
#include "support/scratch.hpp"
#include "support/snapshot.hpp"
#include "support/threads.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

constexpr std::size_t MIB = 1 << 20;
const EngineError CANCELLED = EngineError::message("Операция отменена");
const std::string SEAL_MISMATCH = "Архив повреждён. SHA-256 не совпадает";

// A tree with several files, one of more than a mebibyte, empty files and
// folders, empty and not, next to a file that is a top-level input itself.
class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.write("x/big.bin", random_bytes(MIB + MIB / 8));
    scratch_.write("x/empty.txt", "");
    scratch_.write("x/sub/b.txt", "bravo");
    scratch_.write("x/sub/empty", "");
    scratch_.make_dir("x/sub/deep/er");
    scratch_.write("y.txt", "yankee");
    std::ofstream(out_ / "keep.txt") << "keep";
    fs::create_directory(target_ / "x_ZELT");
    std::ofstream(target_ / "x_ZELT" / "mine") << "mine";
  }

  Result<Report> pack_fixture(ProgressObserver& observer, const fs::path& output) const {
    return pack({scratch_ / "x", scratch_ / "y.txt"}, output, CompressionLevel::Fast, observer);
  }

  // Packs the fixture into an archive beside the folders under test.
  fs::path packed_fixture() const {
    SilentObserver observer;
    const fs::path archive = scratch_ / "x.zelt";
    EXPECT_TRUE(pack_fixture(observer, archive).has_value());
    return archive;
  }

  ScratchDir scratch_;
  fs::path out_ = scratch_.make_dir("out");
  fs::path target_ = scratch_.make_dir("T");
};

#ifndef _WIN32  // file-size limits in a child process: POSIX only
const std::string FILE_TOO_LARGE = "File too large (os error 27)";

// Runs `operation` in a child process in which no file may grow past `limit`
// bytes, and in which going past it fails the write with EFBIG instead of
// killing the process. The limit ends with the child. Returns the short
// rendering of the operation's error, or "success".
std::string with_file_size_limit(rlim_t limit, const std::function<Result<Report>()>& operation) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size{limit, limit};
    std::string outcome = setrlimit(RLIMIT_FSIZE, &file_size) == 0 ? "success" : "setrlimit failed";
    if (auto report = operation(); !report) outcome = report.error().short_rendering();
    const bool sent =
        write(channel[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  std::string outcome;
  char buffer[256];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed: " + outcome;
  return outcome;
}

TEST_F(FaultTest, PackEndsWithTheSystemsMessageWhenWritesFail) {
  const fs::path output = out_ / "x.zelt";
  const std::uint64_t sealed_at = fs::file_size(packed_fixture()) - 32;
  const std::pair<const char*, rlim_t> limits[] = {
      {"the first byte of the header", 0},
      {"in the middle of the payload", MIB},
      {"the seal", sealed_at},
      {"in the middle of the seal", sealed_at + 10},
  };
  const auto before = snapshot(scratch_.path());
  for (const auto& [where, limit] : limits) {
    const std::string outcome = with_file_size_limit(limit, [&] {
      SilentObserver observer;
      return pack_fixture(observer, output);
    });
    EXPECT_EQ(outcome, FILE_TOO_LARGE) << where;
    EXPECT_EQ(snapshot(scratch_.path()), before) << where;
  }
}

TEST_F(FaultTest, ExtractEndsWithTheSystemsMessageWhenWritesFail) {
  const fs::path archive = packed_fixture();
  const std::pair<const char*, rlim_t> limits[] = {
      {"the first content byte", 0},
      {"in the middle of a file", MIB / 2},
  };
  const auto before = snapshot(scratch_.path());
  for (const auto& [where, limit] : limits) {
    const std::string outcome = with_file_size_limit(limit, [&] {
      SilentObserver observer;
      return extract(archive, target_, observer);
    });
    EXPECT_EQ(outcome, FILE_TOO_LARGE) << where;
    EXPECT_EQ(snapshot(scratch_.path()), before) << where;
  }
}

TEST_F(FaultTest, ExtractStopsDecodingSoonAfterAWriteFails) {
  // 16 chunks of content; the first write fails. The files are written
  // behind the decoding, which decodes into a ring of three chunks (one
  // being written, one waiting, one being decoded), so the decoding stops
  // at the fourth chunk at the latest.
  const fs::path archive = scratch_.write(
      "big.zelt",
      v3_archive_of_stream(lzma2_uncompressed(Body(1).file("big", random_bytes(16 * MIB)).bytes())));
  const std::string outcome = with_file_size_limit(0, [&]() -> Result<Report> {
    RecordingObserver observer;
    auto report = extract(archive, target_, observer);
    const std::size_t chunks = observer.count("big");
    if (report) return report;
    return fail(EngineError::message(report.error().text() + ", chunks " + std::to_string(chunks)));
  });
  const std::string in_time[] = {FILE_TOO_LARGE + ", chunks 1", FILE_TOO_LARGE + ", chunks 2",
                                 FILE_TOO_LARGE + ", chunks 3", FILE_TOO_LARGE + ", chunks 4"};
  EXPECT_NE(std::find(std::begin(in_time), std::end(in_time), outcome), std::end(in_time)) << outcome;
}
#endif

// Flips 16 bytes of `file` at `offset`; false when the file cannot be
// written while the operation has it open.
bool flip_bytes(const fs::path& file, std::uint64_t offset) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  char bytes[16];
  stream.seekg(static_cast<std::streamoff>(offset));
  stream.read(bytes, sizeof bytes);
  for (char& byte : bytes) byte = static_cast<char>(byte ^ 0x5A);
  stream.seekp(static_cast<std::streamoff>(offset));
  stream.write(bytes, sizeof bytes);
  stream.flush();
  return stream.good();
}

TEST_F(FaultTest, AnArchiveChangedAfterItsSealWasProvedFailsWithTheSealError) {
  // Each archive is changed at the first call for an entry, after the seal
  // has matched and before the decoding reaches the changed bytes.
  std::string text;
  for (int line = 0; text.size() < 2 * MIB; ++line) text += std::to_string(line * 7919) + " line\n";
  const std::string stored = v3_archive_of_stream(lzma2_uncompressed(Body(3)
                                                                         .file("a.txt", "alpha")
                                                                         .file("b.bin", random_bytes(300'000))
                                                                         .file("c.bin", random_bytes(100'000))
                                                                         .bytes()));
  const std::string compressed = v3_archive(Body(2).file("a.txt", "alpha").file("b.txt", text));
  const std::string v2 = v2_archive(Body(3)
                                        .v2_file("a.txt", "alpha")
                                        .v2_file("b.bin", random_bytes(300'000))
                                        .v2_file("c.bin", random_bytes(100'000)));
  struct Case {
    const char* what;
    const std::string& archive;
    std::uint64_t offset;
  };
  const Case cases[] = {
      {"content stored in the stream, changed near its end", stored, stored.size() - 32 - 50'000},
      {"the compressed stream, changed in its middle: decoding goes wrong", compressed,
       compressed.size() / 2},
      {"version 2, a stored block changed", v2, v2.size() - 32 - 50'000},
  };
  for (const Case& c : cases) {
    for (const bool extracting : {false, true}) {
      const std::string what = std::string(c.what) + (extracting ? ", extract" : ", test");
      const fs::path archive = scratch_.write("changing.zelt", c.archive);
      const auto threads = running_threads();
      const auto before = snapshot(target_);
      bool tried = false;
      bool changed = false;
      RecordingObserver observer([&](const ProgressCall& call) -> Status {
        if (call.label != "Проверка SHA-256" && !std::exchange(tried, true))
          changed = flip_bytes(archive, c.offset);
        return {};
      });
      auto report = extracting ? extract(archive, target_, observer) : test(archive, observer);
      EXPECT_TRUE(tried) << what;
#ifndef _WIN32
      EXPECT_TRUE(changed) << what;
#endif
      // A system that lets no one write to an archive being read keeps it whole.
      if (changed) {
        ASSERT_FALSE(report.has_value()) << what;
        EXPECT_EQ(report.error().text(), SEAL_MISMATCH) << what;
      } else {
        EXPECT_TRUE(report.has_value()) << what;
      }
      if (report && extracting) fs::remove_all(report->path);
      EXPECT_EQ(snapshot(target_), before) << what;
      EXPECT_TRUE(threads_return_to(threads)) << what;
    }
  }
}

// Runs `operation` once to count its progress calls, then once more for
// every call, cancelling at that call; after each cancel the error must be
// the observer's, no call may follow, and the scratch folder must look as
// before the first run.
void cancel_at_every_call(const ScratchDir& scratch,
                          const std::function<Result<Report>(ProgressObserver&)>& operation,
                          std::size_t expected_calls) {
  const auto before = snapshot(scratch.path());
  std::size_t calls = 0;
  {
    RecordingObserver observer;
    ASSERT_TRUE(operation(observer).has_value());
    calls = observer.calls.size();
  }
  EXPECT_EQ(calls, expected_calls);
  const auto finished = snapshot(scratch.path());
  for (std::size_t stop = 1; stop <= calls; ++stop) {
    for (const auto& [name, item] : finished) {
      if (!before.contains(name)) fs::remove_all(scratch.path() / name);
    }
    ASSERT_EQ(snapshot(scratch.path()), before);
    RecordingObserver observer(
        [&, call = std::size_t{0}](const ProgressCall&) mutable { return ++call == stop; });
    const auto threads = running_threads();
    auto report = operation(observer);
    EXPECT_TRUE(threads_return_to(threads)) << "call " << stop;
    ASSERT_FALSE(report.has_value()) << "call " << stop;
    EXPECT_EQ(report.error(), CANCELLED) << "call " << stop;
    EXPECT_EQ(observer.calls.size(), stop) << "no call after the cancel";
    EXPECT_EQ(snapshot(scratch.path()), before)
        << "call " << stop << ", " << observer.calls.back().label;
  }
}

TEST_F(FaultTest, CancellingPackAtAnyCallLeavesNothingBehind) {
  // Counting once; two portions of "x/big.bin", then "x/sub/b.txt" and
  // "y.txt" compressed; finishing; two portions of the seal pass.
  cancel_at_every_call(
      scratch_, [&](ProgressObserver& observer) { return pack_fixture(observer, out_ / "x.zelt"); },
      1 + 2 + 1 + 1 + 1 + 2);
}

TEST_F(FaultTest, CancellingTestAtAnyCallLeavesNothingBehind) {
  const fs::path archive = packed_fixture();
  // Two portions of the digest pass, two of "x/big.bin", then the two small files.
  cancel_at_every_call(
      scratch_, [&](ProgressObserver& observer) { return test(archive, observer); }, 2 + 2 + 1 + 1);
}

TEST_F(FaultTest, CancellingExtractAtAnyCallLeavesNothingBehind) {
  const fs::path archive = packed_fixture();
  cancel_at_every_call(
      scratch_, [&](ProgressObserver& observer) { return extract(archive, target_, observer); },
      2 + 2 + 1 + 1);
}

}  // namespace
}  // namespace zelt
