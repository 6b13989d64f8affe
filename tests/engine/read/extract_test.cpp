/*
 * Extracts archives into scratch folders and checks what reaches the disk, what the report says
 * and what remains after a failure. Archives are built entry by entry with Body and sealed by
 * v3_archive or v2_archive, or made by pack from real files. The fixture keeps the archive beside
 * the target folder, so a snapshot of the target shows just what extraction put there. Failure
 * cases snapshot before and after the call and expect equality, while observers passed to extract
 * record progress, cancel it or change the disk at a chosen moment. Links, permission bits and
 * Linux error texts are tested outside Windows only.
 */
#include "engine/read/extraction_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "engine/format.hpp"
#include "engine/errors.hpp"
#include "engine/platform/platform.hpp"
#include "support/operation_test.hpp"
#include "support/permissions.hpp"
#include "support/temporary.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

// Numbered lines: content whose every mebibyte differs.
std::string noise(std::size_t size) {
  std::string out;
  // The product grows with the line number, so no number repeats and a block written at the wrong
  // place cannot go unnoticed.
  for (std::size_t line = 0; out.size() < size; ++line)
    out += std::to_string(line * 7919) + " line\n";
  // The loop ends on a whole line at or past the size; cutting the last one gives exactly the size
  // asked for, and a size of 0 gives an empty string.
  out.resize(size);
  return out;
}

// One expected item of an extracted tree.
struct Item {
  std::string name;
  bool folder;
  std::string content;
  // Nanoseconds since the Unix epoch; expect_tree does not look at it for folders.
  std::uint64_t modified_ns;
};

// Compares the whole tree as one map from relative name to description, so an unexpected extra
// item fails just as a missing one does. A file's description holds its time and content, a
// folder's neither.
void expect_tree(const fs::path& root, const std::vector<Item>& items) {
  std::map<std::string, std::string> expected;
  for (const Item& item : items) {
    // The file system may store times more coarsely than a nanosecond, so the expected time is
    // rounded down to what it can hold. With a resolution of 100, 1'234'567'891 becomes
    // 1'234'567'800.
    const std::uint64_t stored =
        item.modified_ns / testing::FILE_TIME_RESOLUTION_NS * testing::FILE_TIME_RESOLUTION_NS;
    expected[item.name] =
        item.folder ? "folder" : "file " + std::to_string(stored) + " " + item.content;
  }
  EXPECT_EQ(snapshot(root), expected);
}

// Gives each test its own scratch folder with an empty target "T" in it. Under the default archive
// name the stem is "photos", which is why results are expected as "photos_ZELT".
class ExtractTest : public ::testing::Test {
 protected:
  // Writing again under the same name replaces the earlier archive, so a test that loops over
  // cases must extract one before writing the next.
  fs::path archive(const std::string& bytes, std::string_view name = "photos.zelt") {
    return scratch_.write(name, bytes);
  }
  // A sibling of the archives: snapshots of the target leave them out, while snapshots of scratch_
  // include both.
  fs::path target() const { return scratch_ / "T"; }

  void SetUp() override { fs::create_directory(target()); }

  ScratchDir scratch_;
  SilentObserver silent_;
};

// Covers content larger than two mebibytes, an empty file, nested folders, a non-ASCII name and
// times down to 0 and 999 ns.
TEST_F(ExtractTest, RestoresContentsAndTimes) {
  const std::string big = noise(2 * MIB + MIB / 2);
  const std::vector<Item> items{
      {"a", true, "", 0},
      {"a/b", true, "", 0},
      {"a/b/big.bin", false, big, 1'700'000'000'123'456'789},
      {"a/empty", false, "", 1'234'567'891},
      {"top.txt", false, "top", 0},
      {"Ω ünïcode", false, "text", 999},
  };
  // The body declares its entry count up front, so it must equal the number of entries appended
  // below.
  Body body(static_cast<std::uint32_t>(items.size()));
  for (const Item& item : items) {
    if (item.folder) {
      body.folder(item.name, 42);  // a folder's stored time is not applied
    } else {
      body.file(item.name, item.content, item.modified_ns);
    }
  }
  auto report = extract(archive(v3_archive(body)), target(), silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  EXPECT_EQ(report->path, target() / "photos_ZELT");
  // Folders are not counted: of the six items, four are files. The names follow the order of the
  // entries in the archive.
  EXPECT_EQ(report->file_count, 4u);
  EXPECT_EQ(report->names,
            (std::vector<std::string>{"a/b/big.bin", "a/empty", "top.txt", "Ω ünïcode"}));
  expect_tree(report->path, items);
  // 42 ns after the epoch is the time stored for the folder; finding it on disk would mean folder
  // times had been applied.
  EXPECT_NE(modified_ns(report->path / "a"), 42u);
  // The extra one is the result folder itself; a leftover temporary folder would raise the count
  // further.
  EXPECT_EQ(snapshot(target()).size(), items.size() + 1) << "nothing but the result folder";
#ifndef _WIN32
  // Extracted items get the permissions any new item would get from the user's umask: with 022
  // that is 0755 for the folder and 0644 for the file.
  EXPECT_EQ(mode_of(report->path), 0777 & ~current_umask());
  EXPECT_EQ(mode_of(report->path / "top.txt"), 0666 & ~current_umask());
#endif
}

// Round trip through pack and extract. Since the archive is not built by hand here, this checks
// that the writer and the reader agree, including on an empty folder and an empty file.
TEST_F(ExtractTest, RestoresAPackedTree) {
  const fs::path photos = scratch_.make_dir("Photos");
  scratch_.make_dir("Photos/empty folder");
  scratch_.write("Photos/2024/a.jpg", noise(MIB + 17));
  scratch_.write("Photos/2024/b.txt", "b");
  scratch_.write("Photos/nothing", "");
  scratch_.write("Photos/Ünïcode ✓.raw", noise(1000));
  // Grows by a little over a second per file, so that no two files share a time and a mix-up
  // between them shows. The first file visited gets 1'600'000'001'987'654'328.
  std::int64_t nanoseconds = 1'600'000'000'987'654'321;
  for (const auto& item : fs::recursive_directory_iterator(photos)) {
    if (item.is_regular_file()) {
      const auto time = std::chrono::sys_time<std::chrono::nanoseconds>(
          std::chrono::nanoseconds(nanoseconds += 1'000'000'007));
      fs::last_write_time(item.path(), std::chrono::file_clock::from_sys(time));
    }
  }
  const fs::path packed = scratch_ / "photos.zelt";
  ASSERT_TRUE(pack({photos}, packed, CompressionLevel::Balance, silent_).has_value());

  auto report = extract(packed, target(), silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // The packed folder's own name is part of the stored names, so the tree reappears one level
  // below the result folder. The snapshots compare file times too.
  EXPECT_EQ(snapshot(report->path / "Photos"), snapshot(photos));
  EXPECT_EQ(report->file_count, 4u);
}

// Version 2 stores times as 100 ns ticks from an earlier epoch. 17'000'000'001'234'567 ticks past
// V2_EPOCH_TICKS become 1'700'000'000'123'456'700 ns, while times before it, such as one tick less
// or a plain 5, come out as 0. The LZ entry expands to 21 bytes: "x" and ten copies of it, then
// "abc" and seven bytes repeated from three back, "abcabca". The Deflate entry spans two blocks, a
// full one of 4 MiB and one of 3000 bytes.
TEST_F(ExtractTest, RestoresVersion2ContentsAndTimes) {
  const std::string text(3000, 'x');
  Body body(5);
  body.folder("v2")
      .v2_file("v2/stored", "stored content", V2_EPOCH_TICKS + 17'000'000'001'234'567)
      .header("v2/lz", 21, V2_EPOCH_TICKS)
      .raw(block(1, lz_literals("x") + lz_match(1, 10) + lz_literals("abc") + lz_match(3, 7)))
      .header("v2/deflate", 4 * MIB + 3000, V2_EPOCH_TICKS - 1)
      .raw(deflate_block(std::string(4 * MIB, 'd')) + deflate_block(text))
      .v2_file("v2/empty", "", 5);
  auto report = extract(archive(v2_archive(body)), target(), silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  expect_tree(report->path, {
                                {"v2", true, "", 0},
                                {"v2/stored", false, "stored content", 1'700'000'000'123'456'700},
                                {"v2/lz", false, "xxxxxxxxxxxabcabcabca", 0},
                                {"v2/deflate", false, std::string(4 * MIB, 'd') + text, 0},
                                {"v2/empty", false, "", 0},
                            });
}

TEST_F(ExtractTest, WritesNamesLongerThanAnySystemPath) {
  // 256 components of 127 bytes: 32767 bytes, eight times what one path
  // argument may hold.
#ifdef _WIN32
  // Windows counts UTF-16 units, at most 32767 in a whole path: 2-byte
  // letters take one each.
  std::string component = "c";
  while (component.size() < 127) component += "ж";
#else
  const std::string component(127, 'c');
#endif
  // 255 folders and one file: the loop adds a folder for each depth from 1 to 255, and the file is
  // the 256th component.
  Body body(256);
  std::string name = component;
  for (int depth = 1; depth < 256; ++depth) {
    body.folder(name);
    name += "/" + component;
  }
  body.file(name, "deep");
  // 256 components of 127 bytes and 255 slashes: 32512 + 255 = 32767. This guards the test itself,
  // since a shorter name would not exercise the limit.
  ASSERT_EQ(name.size(), 32767u);
  auto report = extract(archive(v3_archive(body)), target(), silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();

  // The full path is too long to pass to an open call, so the test walks down one component at a
  // time, each folder opened relative to the one held.
  auto folder = platform::Dir::open(report->path);
  ASSERT_TRUE(folder.has_value());
  for (int depth = 1; depth < 256; ++depth) {
    auto inner = folder->open_dir(component);
    ASSERT_TRUE(inner.has_value()) << depth;
    *folder = std::move(*inner);
  }
  auto file = folder->open_file(component);
  ASSERT_TRUE(file.has_value());
  // Larger than the four bytes expected, so that surplus content would show in the comparison.
  std::uint8_t content[8];
  auto read = file->read_some(content);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(content), *read), "deep");
}

// Runs several extractions in a row into one folder and expects the names in order: the plain name
// first, then the lowest free number. Anything that already has a name counts as taking it, even a
// plain file or a link that points nowhere.
TEST_F(ExtractTest, PicksTheFirstFreeName) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    // The folder names expected from successive extractions, one extraction for each.
    std::vector<std::string> results;
  };
  const Case cases[] = {
      {"empty target",
       [](const fs::path&) {},
       {"photos_ZELT", "photos_ZELT (1)", "photos_ZELT (2)"}},
      {"a plain file has the first name",
       [](const fs::path& t) { std::ofstream(t / "photos_ZELT") << "mine"; },
       {"photos_ZELT (1)", "photos_ZELT (2)"}},
#ifndef _WIN32  // links: Windows' own table
      {"a dangling link has the first name",
       [](const fs::path& t) { fs::create_symlink("nowhere", t / "photos_ZELT"); },
       {"photos_ZELT (1)"}},
#endif
      {"only the numbered names are taken",
       [](const fs::path& t) { fs::create_directory(t / "photos_ZELT (1)"); },
       {"photos_ZELT", "photos_ZELT (2)"}},
  };
  const fs::path photos = archive(v3_archive(Body(1).file("p.jpg", "jpeg")));
  for (const Case& c : cases) {
    ScratchDir folder;
    c.prepare(folder.path());
    const auto before = snapshot(folder.path());
    for (const std::string& expected : c.results) {
      auto report = extract(photos, folder.path(), silent_);
      ASSERT_TRUE(report.has_value()) << c.what << ": " << report.error().text();
      EXPECT_EQ(report->path, folder / expected) << c.what;
      EXPECT_EQ(read_file(report->path / "p.jpg"), "jpeg") << c.what;
    }
    auto after = snapshot(folder.path());
    // Only what was there beforehand is compared, as new result folders are expected. A vanished
    // item also fails: the lookup then yields an empty string, which no snapshot entry equals.
    for (const auto& [name, item] : before) EXPECT_EQ(after[name], item) << c.what << ": " << name;
  }
}

// Eight runs must end up with exactly the names "photos_ZELT" and "(1)" to "(7)": two runs sharing
// a folder would leave a name missing, and a skipped number would add a wrong one.
TEST_F(ExtractTest, ConcurrentExtractionsIntoOneFolderEachGetTheirOwn) {
  constexpr int RUNS = 8;
  const fs::path photos = archive(v3_archive(Body(1).file("p.jpg", "jpeg")));
  std::set<fs::path> expected;
  expected.insert("photos_ZELT");
  for (int n = 1; n < RUNS; ++n) expected.insert("photos_ZELT (" + std::to_string(n) + ")");
  // Each round lets the runs loose at one moment, so that they finish
  // together and race for the same names.
  for (int round = 0; round < 10; ++round) {
    ScratchDir folder;
    std::latch start(RUNS);
    // Sized before the threads start, so each run writes its own element without a lock; the
    // strings are read after the joins.
    std::vector<std::string> outcomes(RUNS);
    std::vector<std::thread> runs;
    for (int run = 0; run < RUNS; ++run) {
      runs.emplace_back([&, run] {
        SilentObserver observer;
        // The latch opens once all eight runs have arrived, so none gets a head start from being
        // created earlier.
        start.arrive_and_wait();
        auto report = extract(photos, folder.path(), observer);
        outcomes[run] = report ? "" : report.error().short_rendering();
      });
    }
    for (std::thread& run : runs) run.join();
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "") << "round " << round;
    std::set<fs::path> made;
    // Lists whatever the runs left, so a temporary folder that was not cleaned up would also break
    // the comparison with the expected names.
    for (const auto& item : fs::directory_iterator(folder.path())) {
      made.insert(item.path().filename());
      EXPECT_EQ(read_file(item.path() / "p.jpg"), "jpeg");
    }
    EXPECT_EQ(made, expected) << "round " << round;
  }
}

#ifndef _WIN32  // the text for a component too long is Linux's own
// A result folder whose name would exceed 255 bytes fails before any entry
// is decoded, the first time or once the shorter names are taken.
TEST_F(ExtractTest, AResultNameTooLongFailsBeforeAnyEntry) {
  const std::string bytes = v3_archive(Body(1).file("p.jpg", "jpeg"));
  const std::pair<std::string, int> cases[] = {
      {std::string(250, 's') + ".zelt", 1},  // "s..._ZELT" is 255 bytes, "s..._ZELT (1)" 259
      {std::string(251, 's'), 0},
  };
  for (const auto& [name, extracted] : cases) {
    ScratchDir folder;
    const fs::path photos = archive(bytes, name);
    for (int i = 0; i < extracted; ++i)
      ASSERT_TRUE(extract(photos, folder.path(), silent_)) << name.size();
    const auto before = snapshot(folder.path());
    RecordingObserver observer;
    auto report = extract(photos, folder.path(), observer);
    ASSERT_FALSE(report) << name.size();
    EXPECT_EQ(report.error().text(), "File name too long (os error 36)") << name.size();
    // Progress on an entry carries the entry's name as its label, so seeing nothing but the digest
    // label shows that no entry had been started.
    for (const auto& call : observer.calls)
      EXPECT_EQ(call.label, "Проверка SHA-256") << name.size();
    EXPECT_EQ(snapshot(folder.path()), before) << name.size();
  }
}
#endif

TEST_F(ExtractTest, NamesTheFolderAfterTheArchivesStem) {
  const std::string bytes = v3_archive(Body(1).folder("d"));
  // Only the last extension is dropped, a leading dot does not begin one, and a name that ends in
  // a dot loses that dot.
  const std::pair<const char*, const char*> cases[] = {{"a.b.zelt", "a.b_ZELT"},
                                                       {".zelt", ".zelt_ZELT"},
                                                       {"backup", "backup_ZELT"},
                                                       {"x.", "x_ZELT"}};
  for (const auto& [archive_name, folder] : cases) {
    auto report = extract(archive(bytes, archive_name), target(), silent_);
    ASSERT_TRUE(report.has_value()) << archive_name;
    EXPECT_EQ(report->path, target() / folder);
    EXPECT_TRUE(fs::is_directory(target() / folder)) << archive_name;
  }
}

TEST(ArchiveStem, TakesTheNameWithoutItsLastExtension) {
  // Paths that end in no usable file name, such as "..", the root and an empty path, give no stem.
  // In "..zelt" the second dot starts the extension, which leaves "."; a byte that is not valid
  // UTF-8 becomes U+FFFD.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"dir/a.b.zelt", "a.b"},       {"/x/.zelt", ".zelt"}, {"backup", "backup"}, {"..zelt", "."},
#ifndef _WIN32  // names are not bytes there: Windows' own table
      {"bad\xFF.zelt", "bad\uFFFD"},
#endif
      {"dir/..", std::nullopt},      {"/", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(archive_stem(path), stem) << path;
}

TEST_F(ExtractTest, MissingTargetFailsBeforeAnyEntry) {
  const fs::path photos = archive(v3_archive(Body(1).file("p.jpg", "jpeg")));
  const auto before = snapshot(scratch_.path());
  RecordingObserver observer;
  auto report = extract(photos, scratch_ / "missing", observer);
  ASSERT_FALSE(report.has_value());
  // The folder that was to hold the temporary folder is what failed to open.
  EXPECT_EQ(report.error().text(), testing::missing_item_text() + " at path " +
                                       quoted_path(testing::utf8_of(scratch_ / "missing")));
  // The error itself already names the path, and no further cause is attached to it.
  EXPECT_FALSE(report.error().cause().has_value());
  EXPECT_EQ(snapshot(scratch_.path()), before);
  for (const auto& call : observer.calls) EXPECT_EQ(call.label, "Проверка SHA-256");
}

// Tells whether an extraction is under way in the folder, by the ".tmp" prefix of the folder it
// writes into.
bool holds_temporary_folder(const fs::path& folder) {
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().filename().string().starts_with(".tmp")) return true;
  }
  return false;
}

// Fails or cancels at successive stages, from the digest pass to the check after the last file.
// One snapshot serves all cases, so anything left by one case would also make the later ones fail.
TEST_F(ExtractTest, FailureLeavesTheTargetAsItWas) {
  std::ofstream(target() / "keep.txt") << "keep";
  // Takes the first result name, so that a failing run could also be caught writing into, or
  // removing, a folder that is not its own.
  fs::create_directory(target() / "photos_ZELT");
  const auto before = snapshot(target());
  const std::string big = noise(3 * MIB);
  const std::string valid = v3_archive(Body(3).folder("d").file("d/a", "a").file("d/big", big));
  std::string damaged = valid;
  // Flips one bit after the archive was sealed, so the stored digest no longer matches the
  // content.
  damaged[20] ^= 1;
  bool mid_file_had_temporary = false;

  struct Case {
    const char* what;
    std::string archive;
    // Asked at each progress call; returning true cancels the extraction. A null one lets it run
    // until it fails by itself.
    std::function<bool(const ProgressCall&)> stop;
    std::string message;
  };
  const Case cases[] = {
      {"seal mismatch", damaged, nullptr, "Архив повреждён. SHA-256 не совпадает"},
      {"cancel during the digest pass", v2_archive(Body(1).v2_file("f", big)),
       [](const ProgressCall& call) { return call.fraction > 0.0f; }, "Операция отменена"},
      {"cancel in the middle of a large file", valid,
       [&](const ProgressCall& call) {
         // Waits until at least half of the 3 MiB file is done, then notes whether the temporary
         // folder exists at that moment.
         if (call.label != "d/big" || call.fraction < 0.5f) return false;
         mid_file_had_temporary = holds_temporary_folder(target());
         return true;
       },
       "Операция отменена"},
      {"closing check after all files", v3_archive(Body(2).folder("d").file("d/a", big).raw("x")),
       nullptr, "Лишние данные"},
      {"bad entry after written files",
       v3_archive(Body(3).folder("d").file("d/a", "a").file("D", "")), nullptr, "Конфликт имён"},
#ifndef _WIN32  // the text for a component too long is Linux's own
      {"a name the file system refuses",
       v3_archive(Body(3).folder("d").file("d/a", "a").file("d/" + std::string(300, 'n'), "")),
       nullptr, "File name too long (os error 36)"},
#endif
  };
  for (const Case& c : cases) {
    RecordingObserver observer(c.stop);
    auto report = extract(archive(c.archive), target(), observer);
    ASSERT_FALSE(report.has_value()) << c.what;
    EXPECT_EQ(report.error().text(), c.message) << c.what;
    EXPECT_EQ(snapshot(target()), before) << c.what;
  }
  // Without this the cancel case would prove little: an unchanged target means something only if
  // there was a temporary folder to clean up.
  EXPECT_TRUE(mid_file_had_temporary);
}

// Archives sealed over content that tries to leave the target or to exhaust
// the reader, each after a folder and a file that are written first.
TEST_F(ExtractTest, RefusesHostileArchivesLeavingNothingAnywhere) {
  // Starts a body with one folder and one file and leaves room for the given number of further
  // entries, so that the refusal comes when there is already something to remove.
  const auto after_written = [](std::uint32_t more) {
    Body body(2 + more);
    body.folder("d").file("d/a", "written first");
    return body;
  };
  const auto v3_with = [&](std::string_view name) {
    return v3_archive(after_written(1).file(name, "x"));
  };
  std::string nested_256;
  // 256 nested folders and a file below them. Names of 256 components are accepted, as the
  // long-name test shows, so this file is one level too deep.
  Body nested(257);
  for (int depth = 1; depth <= 256; ++depth) {
    nested_256 += (depth == 1 ? "n" : "/n");
    nested.folder(nested_256);
  }
  nested.file(nested_256 + "/f", "257 components");
  const std::string bad_name = "Недопустимое имя файла";
  struct Case {
    std::string what;
    std::string archive;
    std::string message;
  };
  // Names that are special on Windows, such as drive letters, streams, devices and backslashes,
  // are expected to be refused on every platform. The limits are exceeded by as little as one: a
  // name length of MAX_NAME_BYTES + 1 with no name after it, and a size of 1 TiB plus one byte. In
  // the two version 2 block cases the data expands to far more than the declared size, for example
  // 8 MiB from one long match against 1000 bytes.
  const Case cases[] = {
      {"parent", v3_with(".."), bad_name},
      {"parent on the way", v3_with("d/../../escaped"), bad_name},
      {"current folder", v3_with("d/./a2"), bad_name},
      {"absolute", v3_with("/tmp/escaped"), bad_name},
      {"backslashes", v3_with("d\\..\\..\\escaped"), bad_name},
      {"drive letter", v3_with("C:\\escaped"), bad_name},
      {"drive-relative", v3_with("C:escaped"), bad_name},
      {"stream name", v3_with("d/a:stream"), bad_name},
      {"device", v3_with("d/CON"), bad_name},
      {"device with an extension", v3_with("nul.txt"), bad_name},
      {"numbered device", v3_with("d/com1"), bad_name},
      {"case collision", v3_with("D"), "Конфликт имён"},
      {"non-ASCII case collision",
       v3_archive(after_written(2).folder("\u00C4rger").file("\u00E4RGER", "x")), "Конфликт имён"},
      {"257 levels", v3_archive(nested), "Недопустимый путь"},
      {"name over the limit", v3_archive(after_written(1).raw(u32(MAX_NAME_BYTES + 1))),
       "Превышен лимит имён"},
      {"size over 1 TiB", v3_archive(after_written(1).header("d/huge", (1ull << 40) + 1)),
       "Лимит 1 ТиБ"},
      {"content cut short", v3_archive(after_written(1).header("d/b", 100).raw("short")),
       "failed to fill whole buffer"},
      {"a stream that decodes past the body",
       v3_archive(after_written(0).raw(std::string(MIB, 'z'))), "Лишние данные"},
      {"version 2: parent", v2_archive(Body(1).v2_file("..", "x")), bad_name},
      {"version 2: Deflate past its block",
       v2_archive(Body(2)
                      .v2_file("a", "written first")
                      .header("b", 2000)
                      .raw(deflate_block(std::string(MIB, 'z')))),
       "Неполный блок"},
      {"version 2: long match past its block",
       v2_archive(Body(2)
                      .v2_file("a", "written first")
                      .header("b", 1000)
                      .raw(block(1, lz_literals("z") + lz_long_match(1, 1u << 23)))),
       "Ошибка ссылки"},
  };
  for (const Case& c : cases) {
    const fs::path photos = archive(c.archive);
    // Taken over the whole scratch folder, after the archive is written, so a file that escaped
    // the target to a place beside it would show up too.
    const auto before = snapshot(scratch_.path());
    auto report = extract(photos, target(), silent_);
    ASSERT_FALSE(report.has_value()) << c.what;
    EXPECT_EQ(report.error().text(), c.message) << c.what;
    EXPECT_EQ(snapshot(scratch_.path()), before) << c.what;
  }
  // The absolute name points outside the scratch folder, where the snapshots cannot see it.
  EXPECT_FALSE(fs::exists("/tmp/escaped"));
}

#ifndef _WIN32  // links: Windows' own table
TEST_F(ExtractTest, NeverFollowsALinkSwappedIntoTheTemporaryFolder) {
  const fs::path outside = scratch_.make_dir("outside");
  scratch_.write("outside/precious", "precious");
  const auto before = snapshot(outside);
  // "e/big" stands between the folder "d" and the file "d/x": its progress calls give the test
  // time to replace "d" before "d/x" is written.
  const std::string archive_bytes = v3_archive(
      Body(4).folder("d").folder("e").file("e/big", noise(2 * MIB)).file("d/x", "escaped?"));
  bool swapped = false;
  RecordingObserver swap([&](const ProgressCall& call) {
    // The exchange makes the swap happen once, although the label comes up in many progress calls;
    // a second rename of "d" would move the link itself.
    if (call.label == "e/big" && !std::exchange(swapped, true)) {
      for (const auto& item : fs::directory_iterator(target())) {
        // Files are written behind the decoding: "d" may not be there yet.
        for (int wait = 0; wait < 10000 * TIME_SCALE && !fs::exists(item.path() / "d"); ++wait)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        fs::rename(item.path() / "d", item.path() / "d-moved");
        fs::create_directory_symlink(outside, item.path() / "d");
      }
    }
    return false;
  });
  auto report = extract(archive(archive_bytes), target(), swap);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().text(), "Not a directory (os error 20)");
  // Nothing written through the link, and the cleanup did not follow it.
  EXPECT_EQ(snapshot(outside), before);
  // The temporary folder is gone along with the moved folder and the link in it, while the link's
  // destination is untouched.
  EXPECT_TRUE(fs::is_empty(target()));
}
#endif

#ifndef _WIN32  // Windows renames the folder held, whatever has its name
// The temporary folder is moved away and a link to another folder takes
// its name, while the entries are written or just before the final rename:
// the extraction fails, no result folder appears, the link and the folder
// it points to stay as they were, and what was extracted is removed from
// where it was moved.
TEST_F(ExtractTest, ALinkInTheTemporaryFoldersNameIsNeverTheResult) {
  const fs::path theirs = scratch_.make_dir("theirs");
  scratch_.write("theirs/precious", "keep");
  const auto before = snapshot(theirs);
  const fs::path photos = archive(v3_archive(Body(2).folder("d").file("d/x", "ours")));
  for (const bool in_rename : {false, true}) {
    const std::string when = in_rename ? "just before the rename" : "while writing";
    // Declared outside the callback because the temporary folder's name is not known until the
    // swap, and the checks afterwards need it.
    std::string name;
    const auto swap = [&] {
      // The target is empty before each run, so its single item at this point is the temporary
      // folder.
      name = listing(target())[0];
      fs::rename(target() / name, scratch_ / "moved");
      fs::create_directory_symlink(theirs, target() / name);
    };
    // Installed for the second round only, and reset right after the extraction so that it cannot
    // act on a later one.
    std::optional<BeforeFinalRename> hook;
    if (in_rename) hook.emplace(swap);
    RecordingObserver observer([&](const ProgressCall& call) {
      if (!in_rename && call.label == "d/x") swap();
      return false;
    });
    auto report = extract(photos, target(), observer);
    hook.reset();
    ASSERT_FALSE(report.has_value()) << when;
    EXPECT_EQ(report.error().text(), "the temporary item was replaced by another at path \"" +
                                         (target() / name).string() + "\"")
        << when;
    EXPECT_EQ(listing(target()), std::vector<std::string>{name}) << when;
    EXPECT_TRUE(fs::is_symlink(target() / name)) << when;
    EXPECT_EQ(snapshot(theirs), before) << when;
    // The moved folder itself remains but is empty: its contents are removed at the new place, not
    // through the name that now leads elsewhere.
    EXPECT_TRUE(fs::is_empty(scratch_ / "moved")) << when;
    // Removes the link, not the folder it points to, so that the next round starts with an empty
    // target and a free "moved" name.
    fs::remove(target() / name);
    fs::remove(scratch_ / "moved");
  }
}
#endif

// Runs the test body with the scratch folder as the current folder.
class InScratchFolder : public ExtractTest {
 protected:
  void SetUp() override {
    ExtractTest::SetUp();
    previous_ = fs::current_path();
    fs::current_path(scratch_.path());
  }
  // The current folder belongs to the whole process, so it is restored for the tests that follow.
  // This runs before the fixture's members are destroyed, so the scratch folder is no longer
  // current when scratch_ goes away.
  void TearDown() override { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST_F(InScratchFolder, TestWritesNothing) {
  archive(v3_archive(Body(2).folder("d").file("d/f", noise(MIB + 1))));
  const auto before = snapshot(scratch_.path());
  auto report = test("photos.zelt", silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // The path is reported as it was passed in, relative, since testing creates no result folder to
  // name.
  EXPECT_EQ(report->path, "photos.zelt");
  EXPECT_EQ(snapshot(scratch_.path()), before);
}

TEST_F(InScratchFolder, ExtractsIntoARelativeTarget) {
  archive(v3_archive(Body(1).file("f", "f")));
  auto report = extract("photos.zelt", "T", silent_);
  ASSERT_TRUE(report.has_value()) << report.error().text();
  // A relative target gives a relative result path; the next check reads the file by its absolute
  // path to show that both mean the same place.
  EXPECT_EQ(report->path, fs::path("T") / "photos_ZELT");
  EXPECT_EQ(read_file(scratch_ / "T" / "photos_ZELT" / "f"), "f");
}

#ifndef _WIN32  // Windows limits the current folder's path itself
// 60 components of 200 bytes below the scratch folder: 12 KB, three times
// what one path argument may hold. Only relative paths reach it.
TEST_F(ExtractTest, PacksAndExtractsInACurrentFolderDeeperThanThePathLimit) {
  const std::string component(200, 'c');
  const fs::path previous = fs::current_path();
  ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);
  for (int depth = 0; depth < 60; ++depth) {
    ASSERT_EQ(::mkdir(component.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(component.c_str()), 0);
  }
  std::ofstream("leaf.txt") << "leaf";
  auto packed = pack({"leaf.txt"}, "out.zelt", CompressionLevel::Fast, silent_);
  auto extracted = extract("out.zelt", ".", silent_);
  // Read now, as the result folder is removed before the checks; a failed extraction gives an
  // empty string instead.
  const std::string leaf = extracted ? read_file("out_ZELT/leaf.txt") : "";
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(".")) names.push_back(item.path().filename());
  // Directory order is unspecified. Sorted by bytes, "out.zelt" comes before "out_ZELT" because a
  // dot is lower than an underscore.
  std::ranges::sort(names);
  // Down here no absolute path works: the tree is removed a level at a time.
  fs::remove_all("out_ZELT");
  fs::remove("out.zelt");
  fs::remove("leaf.txt");
  for (int depth = 0; depth < 60; ++depth) {
    // Steps up first and then removes the folder just left, which is empty by now, so a single
    // short component is enough at each level.
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(component.c_str()), 0);
  }
  fs::current_path(previous);

  // The error text may contain a path of some 12 KB, so just its beginning is printed.
  ASSERT_TRUE(packed.has_value()) << packed.error().short_rendering().substr(0, 200);
  ASSERT_TRUE(extracted.has_value()) << extracted.error().short_rendering().substr(0, 200);
  EXPECT_EQ(extracted->path, fs::path(".") / "out_ZELT");
  EXPECT_EQ(leaf, "leaf");
  EXPECT_EQ(names, (std::vector<std::string>{"leaf.txt", "out.zelt", "out_ZELT"}));
}
#endif

}  // namespace
}  // namespace zelt
