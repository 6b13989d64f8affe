// When the world fails under an operation: writes refused by a file-size
// limit, an archive that changes while it is read, and a cancel at every
// single progress call. Each time the error reaches the caller, the folders
// look exactly as before and no thread is left running.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <regex>
#include <stdexcept>

#include "support/operation_test.hpp"
#include "support/pack_decode.hpp"
#include "support/temporary.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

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

#ifndef _WIN32  // restrictions of a child process: Linux only
const std::string FILE_TOO_LARGE = "File too large (os error 27)";

std::string outcome_of(const Result<Report>& report) {
  return report ? "success" : report.error().short_rendering();
}

// Runs `operation` in a child process after `restrict` has limited what the
// child may do; the restriction ends with the child. Returns the outcome the
// operation gives (see outcome_of), or why the child could not give one.
std::string in_restricted_child(const std::function<bool()>& restrict,
                                const std::function<std::string()>& operation) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const std::string outcome = restrict() ? operation() : "the restriction failed";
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

// No file may grow past `limit` bytes, and going past it fails the write
// with EFBIG instead of killing the process.
std::function<bool()> file_size_limit(rlim_t limit) {
  return [limit] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit file_size{limit, limit};
    return setrlimit(RLIMIT_FSIZE, &file_size) == 0;
  };
}

std::string with_file_size_limit(rlim_t limit, const std::function<Result<Report>()>& operation) {
  return in_restricted_child(file_size_limit(limit), [&] { return outcome_of(operation()); });
}

// At most `limit` descriptors open at once.
std::function<bool()> descriptor_limit(rlim_t limit) {
  return [limit] {
    const rlimit descriptors{limit, limit};
    return setrlimit(RLIMIT_NOFILE, &descriptors) == 0;
  };
}

#if defined(__x86_64__)
constexpr std::uint32_t THIS_ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t THIS_ARCH = AUDIT_ARCH_AARCH64;
#endif

// Every later call of each listed system call fails with its error code, as
// on a file system that lacks what the call asks for.
std::function<bool()> failing_calls(std::vector<std::pair<long, int>> calls) {
  return [calls = std::move(calls)] {
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const auto& [number, code] : calls) {
      program.push_back(
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1));
      program.push_back(
          BPF_STMT(BPF_RET | BPF_K,
                   SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(code) & SECCOMP_RET_DATA)));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
  };
}

// Permission bits bind the child even when it runs as root.
bool without_permission_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return syscall(SYS_capset, &header, data) == 0;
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
  const fs::path archive =
      scratch_.write("big.zelt", v3_archive_of_stream(lzma2_uncompressed(
                                     Body(1).file("big", random_bytes(16 * MIB)).bytes())));
  const std::string outcome = in_restricted_child(file_size_limit(0), [&] {
    RecordingObserver observer;
    const std::string outcome = outcome_of(extract(archive, target_, observer));
    return outcome + ", chunks " + std::to_string(observer.count("big"));
  });
  const std::string in_time[] = {FILE_TOO_LARGE + ", chunks 1", FILE_TOO_LARGE + ", chunks 2",
                                 FILE_TOO_LARGE + ", chunks 3", FILE_TOO_LARGE + ", chunks 4"};
  EXPECT_NE(std::find(std::begin(in_time), std::end(in_time), outcome), std::end(in_time))
      << outcome;
}

// Pack and extract on a file system of 1 MiB, too small for the fixture's
// big file: mounted in a mount namespace of the child's own, it goes away
// with the child, which also checks that nothing is left on it.
TEST_F(FaultTest, PackAndExtractEndWithTheSystemsMessageWhenTheDiskIsFull) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
  const fs::path archive = packed_fixture();
  const fs::path small = scratch_.make_dir("small");
  const auto on_small_disk = [&] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") == 0 &&
           fs::create_directory(small / "T");
  };
  const auto leaves_nothing = [&](const Result<Report>& report) {
    std::string outcome = outcome_of(report);
    if (!fs::is_empty(small / "T")) outcome += ", and left something";
    return outcome;
  };
  const std::string full = "No space left on device (os error 28)";
  EXPECT_EQ(in_restricted_child(on_small_disk,
                                [&] {
                                  SilentObserver observer;
                                  return leaves_nothing(
                                      pack_fixture(observer, small / "T" / "x.zelt"));
                                }),
            full);
  EXPECT_EQ(in_restricted_child(on_small_disk,
                                [&] {
                                  SilentObserver observer;
                                  return leaves_nothing(extract(archive, small / "T", observer));
                                }),
            full);
}

// Without /proc, through which a file without a name is linked into place,
// the temporary file is named from the start, and the pack succeeds.
TEST_F(FaultTest, PacksThroughANamedTemporaryFileWhereProcIsMissing) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc needs root";
  const auto without_proc = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/proc", "tmpfs", 0, "size=1m") == 0;
  };
  const std::string outcome = in_restricted_child(without_proc, [&] {
    std::string while_sealing;
    RecordingObserver observer([&](const ProgressCall& call) -> Status {
      if (call.label == "Проверка SHA-256" && while_sealing.empty()) {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(out_))
          names.push_back(item.path().filename().string());
        std::ranges::sort(names);
        for (const std::string& name : names) while_sealing += " " + name;
      }
      return {};
    });
    return outcome_of(pack_fixture(observer, out_ / "x.zelt")) + "," + while_sealing;
  });
  EXPECT_TRUE(std::regex_match(outcome, std::regex(R"(success, \.tmp[A-Za-z0-9]{6} keep\.txt)")))
      << outcome;
  EXPECT_TRUE(decode_archive(out_ / "x.zelt"));
}

// Extraction of a tree deeper than the descriptors the process may hold
// fails; removing the half-written tree then needs few descriptors.
TEST_F(FaultTest, ExtractCleansUpAfterRunningOutOfDescriptors) {
  Body deep(201);
  std::string name = "n";
  for (int depth = 1; depth <= 200; ++depth, name += "/n") deep.folder(name);
  deep.file(name, "bottom");
  const fs::path archive = scratch_.write("deep.zelt", v3_archive(deep));
  const auto before = snapshot(target_);
  const std::string outcome = in_restricted_child(descriptor_limit(64), [&] {
    SilentObserver observer;
    return outcome_of(extract(archive, target_, observer));
  });
  EXPECT_EQ(outcome, "Too many open files (os error 24)");
  EXPECT_EQ(snapshot(target_), before);
}

// A drop folder: others may add items but not list them.
TEST_F(FaultTest, PackAndExtractIntoAFolderThatCannotBeListed) {
  const fs::path archive = packed_fixture();
  const fs::path drop = scratch_.make_dir("drop");
  fs::permissions(drop, fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                            fs::perms::group_exec | fs::perms::others_write |
                            fs::perms::others_exec);
  EXPECT_EQ(in_restricted_child(without_permission_override,
                                [&] {
                                  SilentObserver observer;
                                  return outcome_of(extract(archive, drop, observer));
                                }),
            "success");
  EXPECT_EQ(in_restricted_child(without_permission_override,
                                [&] {
                                  SilentObserver observer;
                                  return outcome_of(pack_fixture(observer, drop / "x.zelt"));
                                }),
            "success");
  fs::permissions(drop, fs::perms::owner_all);
  EXPECT_EQ(read_file(drop / "x_ZELT" / "y.txt"), "yankee");
  EXPECT_TRUE(fs::is_regular_file(drop / "x.zelt"));
  EXPECT_EQ(snapshot(drop).size(), 11u)
      << "the result folder, the fixture's 9 items in it, the archive";
}

// File systems that cannot make a file without a name and whose rename
// knows no "never replace" flag, and of those, ones that cannot link either,
// or whose removal of a name fails.
TEST_F(FaultTest, MovesIntoPlaceWhereRenamesCannotRefuseToReplace) {
  const fs::path archive = packed_fixture();
  const std::pair<long, int> no_flag{SYS_renameat2, EINVAL};
  struct Case {
    const char* what;
    std::vector<std::pair<long, int>> failing;
    std::string pack_outcome;
    std::string extract_outcome;
    bool before_compressing;  // whether pack fails before compressing anything
  };
  const Case cases[] = {
      {"no flag", {no_flag}, "success", "success", false},
      {"no flag, no links",
       {no_flag, {SYS_linkat, EPERM}},
       "failed to persist temporary file: Operation not permitted (os error 1): Operation not "
       "permitted (os error 1)",
       "success",
       true},
  };
  for (const Case& c : cases) {
    const std::string packed = in_restricted_child(failing_calls(c.failing), [&] {
      const NamedTemporaryFiles naming;
      RecordingObserver observer;
      std::string outcome = outcome_of(pack_fixture(observer, out_ / "x.zelt"));
      for (const auto& call : observer.calls) outcome += "|" + call.label;
      return outcome;
    });
    const std::string calls_before_compressing = "|Подсчёт файлов";
    if (c.before_compressing) {
      EXPECT_EQ(packed, c.pack_outcome + calls_before_compressing) << c.what;
    } else {
      EXPECT_TRUE(packed.starts_with(c.pack_outcome + calls_before_compressing + "|"))
          << c.what << ": " << packed;
    }
    const std::string extracted = in_restricted_child(failing_calls(c.failing), [&] {
      SilentObserver observer;
      std::string outcome = outcome_of(extract(archive, target_, observer));
      // The name is taken by the folder of the fixture: the next one.
      if (auto second = extract(archive, target_, observer); !second)
        outcome += ", then " + outcome_of(second);
      return outcome;
    });
    EXPECT_EQ(extracted, c.extract_outcome) << c.what;
    std::vector<std::string> out_names, target_names;
    for (const auto& item : fs::directory_iterator(out_))
      out_names.push_back(item.path().filename());
    for (const auto& item : fs::directory_iterator(target_))
      target_names.push_back(item.path().filename());
    std::ranges::sort(out_names);
    std::ranges::sort(target_names);
    EXPECT_EQ(out_names,
              (c.pack_outcome == "success" ? std::vector<std::string>{"keep.txt", "x.zelt"}
                                           : std::vector<std::string>{"keep.txt"}))
        << c.what;
    EXPECT_EQ(target_names, (std::vector<std::string>{"x_ZELT", "x_ZELT (1)", "x_ZELT (2)"}))
        << c.what;
    EXPECT_EQ(read_file(target_ / "x_ZELT" / "mine"), "mine");
    EXPECT_EQ(read_file(target_ / "x_ZELT (2)" / "y.txt"), "yankee") << c.what;
    fs::remove(out_ / "x.zelt");
    fs::remove_all(target_ / "x_ZELT (1)");
    fs::remove_all(target_ / "x_ZELT (2)");
  }
}

// Where a name cannot be removed, a link made to move the archive is taken
// back, and pack says so before it compresses.
TEST_F(FaultTest, PackFailsBeforeCompressingWhereTheTemporaryNameCannotBeRemoved) {
  const std::string outcome =
      in_restricted_child(failing_calls({{SYS_renameat2, EINVAL}, {SYS_unlinkat, EIO}}), [&] {
        const NamedTemporaryFiles naming;
        RecordingObserver observer;
        std::string result = outcome_of(pack_fixture(observer, out_ / "x.zelt"));
        for (const auto& call : observer.calls) result += "|" + call.label;
        return result;
      });
  EXPECT_EQ(outcome,
            "failed to persist temporary file: Input/output error (os error 5): Input/output error "
            "(os error "
            "5)|Подсчёт файлов");
  EXPECT_FALSE(fs::exists(out_ / "x.zelt"));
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
  const std::string stored =
      v3_archive_of_stream(lzma2_uncompressed(Body(3)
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
  // Extracting a.txt alone stops decoding after it and reads the rest for
  // the digest only.
  enum class Reading { Test, Extract, ExtractFirst };
  for (const Case& c : cases) {
    for (const Reading reading : {Reading::Test, Reading::Extract, Reading::ExtractFirst}) {
      const bool extracting = reading != Reading::Test;
      const std::string what =
          std::string(c.what) + (reading == Reading::Test      ? ", test"
                                 : reading == Reading::Extract ? ", extract"
                                                               : ", extract a.txt");
      const fs::path archive = scratch_.write("changing.zelt", c.archive);
      const auto threads = thread_count();
      const auto before = snapshot(target_);
      bool tried = false;
      bool changed = false;
      RecordingObserver observer([&](const ProgressCall& call) -> Status {
        if (call.label != "Проверка SHA-256" && !std::exchange(tried, true))
          changed = flip_bytes(archive, c.offset);
        return {};
      });
      auto report = reading == Reading::Test      ? test(archive, observer)
                    : reading == Reading::Extract ? extract(archive, target_, observer)
                                                  : extract(archive, target_, {"a.txt"}, observer);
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
    const auto threads = thread_count();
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
  // "y.txt" compressed, and one call for each of the 4 folders and 2 empty
  // files; finishing; two portions of the seal pass.
  cancel_at_every_call(
      scratch_, [&](ProgressObserver& observer) { return pack_fixture(observer, out_ / "x.zelt"); },
      1 + 2 + 1 + 1 + 6 + 1 + 2);
}

TEST_F(FaultTest, CancellingTestAtAnyCallLeavesNothingBehind) {
  const fs::path archive = packed_fixture();
  // Two portions of the digest pass, two of "x/big.bin", then the two small
  // files, and one call for each of the 4 folders and 2 empty files.
  cancel_at_every_call(
      scratch_, [&](ProgressObserver& observer) { return test(archive, observer); },
      2 + 2 + 1 + 1 + 6);
}

TEST_F(FaultTest, CancellingExtractAtAnyCallLeavesNothingBehind) {
  const fs::path archive = packed_fixture();
  cancel_at_every_call(
      scratch_, [&](ProgressObserver& observer) { return extract(archive, target_, observer); },
      2 + 2 + 1 + 1 + 6);
}

// An exception out of anything an operation calls, here its observer, is
// caught at the operation: out of memory for a failed allocation, otherwise
// a failure naming the operation, and everything is cleaned up as after any
// other failure.
TEST_F(FaultTest, AnExceptionInsideAnOperationIsItsFailure) {
  const fs::path archive = packed_fixture();
  const auto before = snapshot(scratch_.path());
  const std::function<Result<Report>(ProgressObserver&)> operations[] = {
      [&](ProgressObserver& observer) { return pack_fixture(observer, out_ / "x.zelt"); },
      [&](ProgressObserver& observer) { return test(archive, observer); },
      [&](ProgressObserver& observer) { return extract(archive, target_, observer); },
  };
  const char* const names[] = {"pack", "test", "extract"};
  for (std::size_t operation = 0; operation < 3; ++operation) {
    for (const std::size_t at_call : {1u, 3u}) {
      for (const bool allocation : {true, false}) {
        RecordingObserver observer([&](const ProgressCall&) -> Status {
          if (observer.calls.size() != at_call) return {};
          if (allocation) throw std::bad_alloc();
          throw std::runtime_error("observer broke");
        });
        const auto threads = thread_count();
        const std::string what = std::string(names[operation]) + " at call " +
                                 std::to_string(at_call) + (allocation ? ", allocating" : "");
        auto report = operations[operation](observer);
        ASSERT_FALSE(report) << what;
        EXPECT_EQ(report.error(), allocation
                                      ? EngineError::message("out of memory")
                                      : EngineError::with_cause(std::string(names[operation]) +
                                                                    " failed unexpectedly",
                                                                "observer broke"))
            << what;
        EXPECT_TRUE(threads_return_to(threads)) << what;
        EXPECT_EQ(snapshot(scratch_.path()), before) << what;
      }
    }
  }
}

TEST_F(FaultTest, CancellingASelectiveExtractAtAnyCallLeavesNothingBehind) {
  // Stored chunks place every byte: a.txt lies in the first 16 KiB the
  // reading buffers take, b.bin in the 2.5 MiB after it.
  const fs::path archive = scratch_.write(
      "selected.zelt",
      v3_archive_of_stream(lzma2_uncompressed(
          Body(2).file("a.txt", "alpha").file("b.bin", random_bytes(5 * MIB / 2)).bytes())));
  // Three portions of the digest pass, "a.txt", then three of the rest read
  // for the digest alone.
  cancel_at_every_call(
      scratch_,
      [&](ProgressObserver& observer) { return extract(archive, target_, {"a.txt"}, observer); },
      3 + 1 + 3);
}

}  // namespace
}  // namespace zelt
