/*
 * Runs the folder walk against real files and checks the entries, errors and progress calls that
 * come out of it. Most tests build a small tree in a scratch folder and walk it, either through a
 * helper that turns both ways of failing into one error or on a collection already filled close to
 * a limit. The collection carries state from one input to the next, the entry count and the bytes
 * of names, which is why the limits can be tested with two or three real items. The last test
 * needs no disk: it checks how an archive name is turned back into a source path.
 */
#include "engine/write/collection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "support/recording_observer.hpp"
#include "support/scratch.hpp"

namespace zelt {
namespace {

namespace fs = std::filesystem;
using testing::RecordingObserver;
using testing::ScratchDir;

// Has to equal the label the walk reports byte for byte, as the tests compare it with the recorded
// calls.
constexpr std::string_view COUNTING = "Подсчёт файлов";

// An error that stops the walk is returned at once and hides the refusals gathered before it.
// Every entry gets input number 3.
Result<EntryList> collect(const fs::path& input, std::string name, ProgressObserver& observer) {
  Collection collection;
  if (auto collected = collect_input(input, 3, std::move(name), collection, observer); !collected) {
    return fail(collected.error());
  }
  // The walk can end in success with refused items noted only here, so the entries count as good
  // only after this check.
  if (collection.refusals.any()) return fail(collection.refusals.error());
  // A member is not moved by a plain return, hence the explicit move.
  return std::move(collection.entries);
}

// A name that is absent gives entries.size(), one past the last index, so the result may be used
// as an index only for a name known to be there.
std::size_t position_of(const EntryList& entries, std::string_view name) {
  std::size_t position = 0;
  while (position < entries.size() && entries[position].name != name) ++position;
  return position;
}

TEST(CollectInput, WalksDepthFirstRecordingWhatTheSystemReports) {
  ScratchDir scratch;
  const fs::path file = scratch.write("x/sub/deeper/f.txt", "12345");
  scratch.write("x/sub/g", "");
  scratch.write("x/h.bin", "12");
  scratch.make_dir("x/empty");
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
#endif

  RecordingObserver observer;
  auto entries = collect(scratch / "x", "Top", observer);
  ASSERT_TRUE(entries) << entries.error().text();

  // Top, sub, deeper, f.txt, g, h.bin and empty: folders are entries too, the input itself
  // included.
  ASSERT_EQ(entries->size(), 7u);
  EXPECT_EQ((*entries)[0].name, "Top");
  // Siblings come in whatever order the system lists them, so only the place of a folder before
  // its contents is checked.
  for (std::string_view name : {"Top/sub/deeper/f.txt", "Top/sub/g"}) {
    EXPECT_LT(position_of(*entries, "Top/sub"), position_of(*entries, name)) << name;
  }
  EXPECT_LT(position_of(*entries, "Top/sub/deeper"), position_of(*entries, "Top/sub/deeper/f.txt"));
  // The whole subtree of sub comes before its next sibling.
  const std::size_t sub = position_of(*entries, "Top/sub");
  // The subtree of sub has 4 entries of the 7, so it starts at 3 at the latest. This also keeps
  // the loop below within the list, and fails if sub is missing (position 7).
  ASSERT_LE(sub, 3u);
  for (std::size_t i = sub; i < sub + 4; ++i)
    EXPECT_TRUE((*entries)[i].name.starts_with("Top/sub")) << (*entries)[i].name;
  const ArchiveEntry f = (*entries)[position_of(*entries, "Top/sub/deeper/f.txt")];
  EXPECT_EQ(f.size, 5u);
#ifndef _WIN32
  // Seconds and nanoseconds are both compared, so a time rounded on the way would fail.
  EXPECT_EQ(f.modified, (platform::FileTime{st.st_mtim.tv_sec,
                                            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)}));
#endif
  // The size alone tells a folder from an empty file: FOLDER_SIZE here, 0 for g below.
  EXPECT_EQ((*entries)[position_of(*entries, "Top/empty")].size, FOLDER_SIZE);
  EXPECT_EQ((*entries)[position_of(*entries, "Top/sub/g")].size, 0u);
  EXPECT_TRUE(std::ranges::all_of(*entries, [](const ArchiveEntry& e) { return e.input == 3; }));
  // Seven entries stay below the next report at 100, which leaves the one made at 0.
  EXPECT_EQ(observer.calls, (std::vector<testing::ProgressCall>{{0.0f, std::string(COUNTING)}}));
}

#ifndef _WIN32
// Linux links, FIFOs and byte names; Windows has its own table.
TEST(CollectInput, RefusesWhatCannotBePacked) {
  struct Case {
    std::string_view what;
    std::function<void(const ScratchDir&)> build;
    std::string input;  // below the scratch folder
    // Takes the root because each case runs in a scratch folder of its own, whose path is part of
    // the message.
    std::function<EngineError(const fs::path&)> expected;
  };
  // The link leads to a real folder, so it is refused for being a link and not for leading
  // nowhere. The returned builder keeps only a view of the name, which must outlive it, as the
  // literals below do.
  const auto link = [](std::string_view at) {
    return [at](const ScratchDir& s) {
      s.make_dir("x/sub");
      fs::create_symlink(s.path() / "x/sub", s / at);
    };
  };
  std::string levels_257 = "x";
  // "x" is level 1 and the loop adds 256 more, 257 in all.
  for (int level = 1; level < 257; ++level) levels_257 += "/d";
  const Case cases[] = {
      {"missing input", [](const ScratchDir&) {}, "gone",
       [](const fs::path& root) {
         return EngineError::with_cause((root / "gone").string(),
                                        "No such file or directory (os error 2)");
       }},
      {"link as input", link("link"), "link",
       [](const fs::path& root) {
         return EngineError::named("Ссылка: ", (root / "link").string());
       }},
      {"link as input with a trailing separator", link("link"), "link/./",
       [](const fs::path& root) {
         // With "/./" after it the system follows the link and sees a folder, so the link must be
         // recognised in spite of the ending. The message keeps the path as it was given.
         return EngineError::named("Ссылка: ", (root / "link/./").string());
       }},
      {"link deep inside", link("x/sub/back"), "x",
       [](const fs::path& root) {
         return EngineError::named("Ссылка: ", (root / "x/sub/back").string());
       }},
      {"fifo inside",
       [](const ScratchDir& s) {
         s.make_dir("x");
         ::mkfifo((s / "x/pipe").c_str(), 0600);
       },
       "x",
       [](const fs::path& root) {
         return EngineError::named("Не файл и не папка: ", (root / "x/pipe").string());
       }},
      {"fifo as input", [](const ScratchDir& s) { ::mkfifo((s / "pipe").c_str(), 0600); }, "pipe",
       [](const fs::path& root) {
         return EngineError::named("Не файл и не папка: ", (root / "pipe").string());
       }},
      {"listed name not UTF-8", [](const ScratchDir& s) { s.write("x/sub/bad\xFF", ""); }, "x",
       [](const fs::path& root) {
         // The byte FF never occurs in UTF-8; the message shows U+FFFD in its place.
         return EngineError::named("Имя не в UTF-8: ", (root / "x/sub/bad\uFFFD").string());
       }},
      {"listed name a device", [](const ScratchDir& s) { s.write("x/sub/con.txt", ""); }, "x",
       [](const fs::path& root) {
         // A device name of Windows is refused on Linux too, even with an extension.
         return EngineError::named("Недопустимое имя файла: ", (root / "x/sub/con.txt").string());
       }},
      {"257 levels", [&](const ScratchDir& s) { s.make_dir(levels_257); }, "x",
       [&](const fs::path& root) {
         return EngineError::named("Недопустимый путь: ", (root / levels_257).string());
       }},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    c.build(scratch);
    RecordingObserver observer;
    auto entries = collect(scratch / c.input, "x", observer);
    ASSERT_FALSE(entries) << c.what;
    EXPECT_EQ(entries.error(), c.expected(scratch.path()))
        << c.what << ": " << entries.error().short_rendering();
  }
}
#endif

// Each walk adds three entries: x and its two files. The count is reported before an entry is
// added: from 98 the entries see 98, 99 and 100, so the third one reports.
TEST(CollectInput, CountsEveryHundredEntriesAndStopsAtTheLimit) {
  ScratchDir scratch;
  scratch.write("x/a", "");
  scratch.write("x/b", "");
  struct Case {
    std::size_t already;  // entries collected from earlier inputs
    std::size_t counting_calls;
    bool collected;
  };
  const Case cases[] = {
      {0, 1, true},                 // at 0 only
      {98, 1, true},                // at 100: the second file
      {MAX_ENTRIES - 3, 0, true},   // the last entry allowed is the 500000th
      {MAX_ENTRIES - 2, 1, false},  // counted at 500000, then refused
  };
  for (const Case& c : cases) {
    Collection collection;
    // Empty names keep the limit on name bytes out of this test.
    for (std::size_t entry = 0; entry < c.already; ++entry) collection.entries.add("", 0, {}, 0);
    RecordingObserver observer;
    auto collected = collect_input(scratch / "x", 0, "x", collection, observer);
    EXPECT_EQ(observer.count(COUNTING), c.counting_calls) << c.already;
    // Together with the line above, this shows that no other label was reported.
    EXPECT_EQ(observer.calls.size(), c.counting_calls) << c.already;
    ASSERT_EQ(collected.has_value(), c.collected) << c.already;
    if (!c.collected) {
      EXPECT_EQ(collected.error().text(), "Слишком много объектов");
    }
  }
}

TEST(CollectInput, StopsWhenTheNamesTogetherPassTheLimit) {
  ScratchDir scratch;
  scratch.write("x/a", "");
  // The limit itself is still accepted: 4 bytes more reach it exactly in the first case and pass
  // it by one in the second.
  for (const auto& [already, collected] :
       {std::pair{MAX_TOTAL_NAME_BYTES - 4, true}, {MAX_TOTAL_NAME_BYTES - 3, false}}) {
    Collection collection;
    collection.name_bytes = already;  // "x" and "x/a" add 4 bytes
    SilentObserver observer;
    auto walked = collect_input(scratch / "x", 0, "x", collection, observer);
    ASSERT_EQ(walked.has_value(), collected) << already;
    if (!collected) {
      EXPECT_EQ(walked.error(), EngineError::message("Превышен лимит имён"));
    }
  }
}

// The input does not exist, so reading it first would give the system's error instead of the
// observer's.
TEST(CollectInput, ObserverRefusalStopsBeforeAnythingIsRead) {
  ScratchDir scratch;
  RecordingObserver observer(
      [](const auto&) { return fail(EngineError::message("Операция отменена")); });
  auto entries = collect(scratch / "missing", "x", observer);
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error(), EngineError::message("Операция отменена"));
}

// The input's path takes the place of the top-level name, whatever that name is. With nothing
// below it the path comes back unchanged, trailing separator included.
TEST(SourcePath, JoinsTheComponentsBelowTheTopLevelName) {
  EXPECT_EQ(source_path("in/put/", "top"), fs::path("in/put/"));
  EXPECT_EQ(source_path("/in", "top/a/b.c"), fs::path("/in/a/b.c"));
  EXPECT_EQ(components_below("top/a/b.c"), (std::vector<std::string_view>{"a", "b.c"}));
  EXPECT_TRUE(components_below("top").empty());
}

}  // namespace
}  // namespace zelt
