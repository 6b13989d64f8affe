// Runs the built program as a child process and compares its exit status and
// both output streams byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/process.hpp"
#include "support/scratch.hpp"
#include "support/system.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome run_zelt(const std::vector<std::string>& args, const fs::path& scratch) {
  const fs::path out = scratch / ".stdout";
  const fs::path err = scratch / ".stderr";
  const int status = testing::run_program(ZELT_BINARY, args, out, err);
  Outcome outcome{status, testing::read_file(out), testing::read_file(err)};
  fs::remove(out);
  fs::remove(err);
  return outcome;
}

// Archives hold the items' times, and the compressed size of the entries
// varies with them: fixed times make an archive's size, and so the summary,
// the same on every run.
constexpr std::uint64_t FIXED_TIME_NS = 1'700'000'000'000'000'000;

class CommandLine : public ::testing::Test {
 protected:
  CommandLine() {
    dir.write("docs/a.txt", "hello");
    dir.write("docs/b.md", "");
    fix_times({"docs/a.txt", "docs/b.md", "docs"});
  }
  Outcome zelt(const std::vector<std::string>& args) { return run_zelt(args, dir.path()); }
  std::string path(std::string_view name) const { return (dir / name).string(); }
  void fix_times(std::initializer_list<std::string_view> names) const {
    for (const std::string_view name : names) testing::set_modified_ns(dir / name, FIXED_TIME_NS);
  }
#ifndef _WIN32
  // The program (`program`, or the one built) started by /bin/sh through
  // `launcher`, a command prefix that sets a limit and runs what follows it.
  Outcome zelt_through(const std::string& launcher, std::vector<std::string> args,
                       const std::string& program = ZELT_BINARY) {
    args.insert(args.begin(), {"-c", launcher + " \"$0\" \"$@\"", program});
    const fs::path out = dir / ".stdout";
    const fs::path err = dir / ".stderr";
    Outcome outcome{testing::run_program("/bin/sh", args, out, err), testing::read_file(out),
                    testing::read_file(err)};
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }
#endif
  // docs/ with a body of two segments, packed without a limit as unlimited.zelt;
  // returns the large file's text.
  std::string pack_two_segments() {
    std::string lines;
    for (int n = 0; lines.size() < 17 << 20; ++n)
      lines += "line " + std::to_string(n % 100'003) + "\n";
    dir.write("docs/lines.txt", lines);
    fix_times({"docs/lines.txt", "docs"});
    EXPECT_EQ(zelt({"pack", path("unlimited.zelt"), path("docs")}).status, 0);
    return lines;
  }
  ScratchDir dir;
};

// docs/ packs its 5 bytes into 104.
constexpr std::string_view DOCS_SUMMARY = "5 Б → 104 Б    •    Увеличение 99 Б (1980.00%)\n";

TEST_F(CommandLine, PackTestExtractSucceed) {
  const std::string archive = path("docs.zelt");
  dir.make_dir("out");
  const std::vector<std::vector<std::string>> commands = {
      {"pack", archive, path("docs")},
      {"test", archive, "ignored", "words"},
      {"extract", archive, path("out")},
  };
  for (const auto& args : commands) {
    const Outcome outcome = zelt(args);
    EXPECT_EQ(outcome.status, 0) << args[0];
    EXPECT_EQ(outcome.out, DOCS_SUMMARY) << args[0];
    EXPECT_EQ(outcome.err, "") << args[0];
  }
  EXPECT_EQ(fs::file_size(archive), 104u);
  EXPECT_EQ(testing::read_file(dir / "out/docs_ZELT/docs/a.txt"), "hello");
}

// Arguments reach the program as the system spells them (UTF-16 on Windows):
// names beyond ASCII pack and extract like any other.
TEST_F(CommandLine, TakesArgumentsBeyondAscii) {
  dir.write("фото/снимок.txt", "hello");
  fix_times({"фото/снимок.txt", "фото"});
  const std::string archive = testing::utf8_of(dir / "фото.zelt");
  const Outcome packed = zelt({"pack", archive, testing::utf8_of(dir / "фото")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.out, "5 Б → 111 Б    •    Увеличение 106 Б (2120.00%)\n");
  dir.make_dir("out");
  const Outcome extracted = zelt({"extract", archive, testing::utf8_of(dir / "out")});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_EQ(testing::read_file(dir / "out/фото_ZELT/фото/снимок.txt"), "hello");
}

TEST_F(CommandLine, PackRecordsTheBalanceLevelDictionary) {
  ASSERT_EQ(zelt({"pack", path("docs.zelt"), path("docs")}).status, 0);
  const std::string bytes = testing::read_file(dir / "docs.zelt");
  // 5 bytes of content: level 6 picks its smallest dictionary, 1 MiB.
  EXPECT_EQ(bytes.substr(8, 4), std::string("\x00\x00\x10\x00", 4));
}

TEST_F(CommandLine, RefusesWhatItDoesNotUnderstand) {
  const std::vector<std::vector<std::string>> cases = {
      {"pack", "out.zelt"},         {"PACK", "out.zelt", "docs"},
      {"Pack", "out.zelt", "docs"}, {"-pack", "out.zelt", "docs"},
      {"--test", "a.zelt"},         {"extract", "a.zelt"},
      {"list", "a.zelt", "more"},   {"LIST", "a.zelt"},
      {"frobnicate", "x"},          {"\xFF\xFE", "x"},
  };
  for (const auto& args : cases) {
    const Outcome outcome = zelt(args);
    EXPECT_EQ(outcome.status, 1) << args[0];
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Error: pack OUT INPUT... | test ARCHIVE | extract ARCHIVE DIR\n");
  }
  EXPECT_EQ(testing::listing(dir.path()), std::vector<std::string>{"docs"});
}

// Each failure is one error line, an engine error in its long rendering, and
// leaves neither an archive nor a temporary file.
TEST_F(CommandLine, FailuresPrintTheErrorAndLeaveNothing) {
  dir.write("other/DOCS", "x");
  const std::string missing = path("missing");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"pack", path("out.zelt"), path("docs"), missing},
       "Error: " + missing + "\n\nCaused by:\n    " + testing::missing_item_text() + "\n"},
      {{"test", path("docs/a.txt")}, "Error: Слишком короткий архив\n"},
      // An output that names no file is refused before packing.
      {{"pack", "", path("docs")}, "Error: Нет имени\n"},
      // The inputs keep their order for the check of duplicate names.
      {{"pack", path("out.zelt"), path("docs"), path("other/DOCS")}, "Error: Повтор имени: DOCS\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = zelt(c.args);
    EXPECT_EQ(outcome.status, 1) << c.err;
    EXPECT_EQ(outcome.out, "") << c.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(testing::listing(dir.path()), (std::vector<std::string>{"docs", "other"})) << c.err;
  }
}

TEST_F(CommandLine, AnswersQuestionsForHelpAndVersion) {
  const Outcome help = zelt({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with(
      "Usage: zelt pack OUT INPUT...     pack files and folders into the new archive OUT\n"))
      << help.out;
  EXPECT_NE(help.out.find(
                "\nExit status: 0 on success, 1 on any error, 128 + N when stopped by signal N.\n"),
            std::string::npos);
  EXPECT_EQ(help.err, "");
  for (const std::string question : {"-h", "/?"}) {
    const Outcome outcome = zelt({question});
    EXPECT_EQ(outcome.status, 0) << question;
    EXPECT_EQ(outcome.out, help.out) << question;
    EXPECT_EQ(outcome.err, "") << question;
  }
  const Outcome version = zelt({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zelt 1.0.19.12.26.2.beta\n");
  EXPECT_EQ(version.err, "");
  // With anything after them they are words like any other.
  const Outcome two = zelt({"--help", "x"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.err, "Error: pack OUT INPUT... | test ARCHIVE | extract ARCHIVE DIR\n");
}

#ifndef _WIN32  // a time zone set through TZ: Linux only
// Local time, in a zone three hours east of UTC; the sizes right-aligned; the
// folder's line ends in "/"; then test's summary.
TEST_F(CommandLine, ListPrintsEveryEntryThenTheSummary) {
  const std::string archive = path("docs.zelt");
  ASSERT_EQ(zelt({"pack", archive, path("docs")}).status, 0);
  const char* const zone = std::getenv("TZ");
  const std::optional<std::string> saved = zone ? std::optional<std::string>(zone) : std::nullopt;
  ::setenv("TZ", "UTC-3", 1);
  const Outcome outcome = zelt({"list", archive});
  saved ? ::setenv("TZ", saved->c_str(), 1) : ::unsetenv("TZ");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "2023-11-15 01:13:20             -  docs/\n"
            "2023-11-15 01:13:20             0  docs/b.md\n"
            "2023-11-15 01:13:20             5  docs/a.txt\n" +
                std::string(DOCS_SUMMARY));
  EXPECT_EQ(outcome.err, "");
}
#endif

// Names as list shows them, a folder with or without its "/"; the summary
// counts what was written.
TEST_F(CommandLine, ExtractTakesOutTheNamedEntries) {
  const std::string archive = path("docs.zelt");
  ASSERT_EQ(zelt({"pack", archive, path("docs")}).status, 0);
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> extracted;  // below docs
    std::string out;
  };
  const Case cases[] = {
      {{"docs/a.txt"}, {"a.txt"}, std::string(DOCS_SUMMARY)},
      {{"docs/b.md"}, {"b.md"}, "0 Б → 104 Б    •    Нет данных\n"},
      {{"docs/"}, {"a.txt", "b.md"}, std::string(DOCS_SUMMARY)},
      {{"docs/b.md", "docs"}, {"a.txt", "b.md"}, std::string(DOCS_SUMMARY)},
  };
  for (const Case& c : cases) {
    const std::string what = c.names[0];
    fs::remove_all(dir / "out");
    dir.make_dir("out");
    std::vector<std::string> args{"extract", archive, path("out")};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const Outcome outcome = zelt(args);
    EXPECT_EQ(outcome.status, 0) << what;
    EXPECT_EQ(outcome.out, c.out) << what;
    EXPECT_EQ(outcome.err, "") << what;
    EXPECT_EQ(testing::listing(dir / "out/docs_ZELT/docs"), c.extracted) << what;
  }
}

// A name no entry has, and an archive damaged after packing: nothing on
// standard output, nothing written.
TEST_F(CommandLine, ListAndSelectiveExtractFailLikeTest) {
  const std::string archive = path("docs.zelt");
  ASSERT_EQ(zelt({"pack", archive, path("docs")}).status, 0);
  std::string damaged = testing::read_file(archive);
  damaged[50] ^= 1;
  const std::string broken = dir.write("broken.zelt", damaged).string();
  dir.make_dir("out");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"extract", archive, path("out"), "docs/a.txt", "docs/c.txt"},
       "Error: Нет в архиве: docs/c.txt\n"},
      {{"extract", archive, path("out"), "docs/a.txt/"}, "Error: Нет в архиве: docs/a.txt/\n"},
      {{"list", broken}, "Error: Архив повреждён. SHA-256 не совпадает\n"},
      {{"extract", broken, path("out"), "docs"}, "Error: Архив повреждён. SHA-256 не совпадает\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = zelt(c.args);
    EXPECT_EQ(outcome.status, 1) << c.err;
    EXPECT_EQ(outcome.out, "") << c.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_TRUE(testing::listing(dir / "out").empty()) << c.err;
  }
}

#ifndef _WIN32  // /dev/full: Linux only
// A summary that cannot be written is a failure, reported with the system's text.
TEST_F(CommandLine, AFullOutputIsAnError) {
  const std::string archive = path("docs.zelt");
  ASSERT_EQ(zelt({"pack", archive, path("docs")}).status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"test", archive}, std::vector<std::string>{"--version"}}) {
    const fs::path err = dir / ".stderr";
    EXPECT_EQ(testing::run_program(ZELT_BINARY, args, "/dev/full", err), 1) << args[0];
    EXPECT_EQ(testing::read_file(err), "Error: No space left on device (os error 28)\n") << args[0];
  }
}
#endif

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)  // the sanitizer maps more than this
// Under an address-space limit (ulimit -v) the program ends with a status,
// never a signal, and a failure leaves nothing. A body of two segments
// cannot have one encoder in 100 MiB, and pack says so; in 1 GiB a worker
// fits, and the archive is the one packed without a limit.
TEST_F(CommandLine, EndsWithAStatusUnderAnAddressSpaceLimit) {
  pack_two_segments();
  const std::vector<std::string> before = testing::listing(dir.path());
  const auto limited = [&](int mib, std::vector<std::string> args) {
    return zelt_through("ulimit -v " + std::to_string(mib << 10) + " && exec", std::move(args));
  };
  const Outcome pack_small = limited(100, {"pack", path("out.zelt"), path("docs")});
  EXPECT_EQ(pack_small.status, 1);
  EXPECT_EQ(pack_small.err, "Error: out of memory\n");
  EXPECT_EQ(testing::listing(dir.path()), before);
  for (const int mib : {100, 1024}) {
    for (const char* operation : {"test", "extract"}) {
      std::vector<std::string> args{operation, path("unlimited.zelt")};
      if (args[0] == "extract") args.push_back(path("target"));
      fs::create_directory(dir / "target");
      const Outcome outcome = limited(mib, args);
      const std::string what = std::string(operation) + " in " + std::to_string(mib) + " MiB";
      EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << what << ": " << outcome.err;
      if (mib == 1024) {
        EXPECT_EQ(outcome.status, 0) << what << ": " << outcome.err;
      }
      if (outcome.status != 0) {
        EXPECT_TRUE(testing::listing(dir / "target").empty()) << what;
      }
      fs::remove_all(dir / "target");
    }
  }
  const Outcome pack_large = limited(1024, {"pack", path("out.zelt"), path("docs")});
  EXPECT_EQ(pack_large.status, 0) << pack_large.err;
  EXPECT_TRUE(testing::read_file(dir / "out.zelt") == testing::read_file(dir / "unlimited.zelt"));
}
#endif

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With no thread to be had (a limit of one process, which root is held to
// only as another user) pack writes the archive packed without the limit,
// a body of two segments and the tree search on the calling thread, and
// extract gives back the files.
TEST_F(CommandLine, PacksAndExtractsWithNoThreadToBeHad) {
  const std::string lines = pack_two_segments();
  const bool root = geteuid() == 0;
  // The other user runs a copy in the scratch folder: the build's own folder
  // may lie where only root can reach it, as in a clone made by mktemp -d.
  std::string program = ZELT_BINARY;
  if (root) {
    fs::permissions(dir.path(), fs::perms::all);
    program = path("zelt");
    fs::copy_file(ZELT_BINARY, program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::others_read |
                                 fs::perms::others_exec | fs::perms::group_read |
                                 fs::perms::group_exec);
  }
  const auto limited = [&](std::vector<std::string> args) {
    const std::string as_nobody =
        root ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    return zelt_through("exec " + as_nobody + "prlimit --nproc=1", std::move(args), program);
  };
  const Outcome pack = limited({"pack", path("limited.zelt"), path("docs")});
  EXPECT_EQ(pack.status, 0) << pack.err;
  EXPECT_TRUE(testing::read_file(dir / "limited.zelt") ==
              testing::read_file(dir / "unlimited.zelt"));
  dir.make_dir("target");
  if (root) fs::permissions(dir / "target", fs::perms::all);
  const Outcome extract = limited({"extract", path("unlimited.zelt"), path("target")});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(testing::read_file(dir / "target/unlimited_ZELT/docs/lines.txt") == lines);
  EXPECT_EQ(testing::read_file(dir / "target/unlimited_ZELT/docs/a.txt"), "hello");
}
#endif

}  // namespace
}  // namespace zelt
