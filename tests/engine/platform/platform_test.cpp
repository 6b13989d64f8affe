/*
 * Checks the platform layer on POSIX systems: path and control group parsing, temporary files and
 * folders, and descent that follows no links. Most tests work in a scratch folder of their own,
 * act through the platform calls, then compare the folder's listing, contents and modes with what
 * should be left. A temporary item is created beside its final name, filled, and then persisted
 * under that name or removed with its object. Several tests step in between these stages, some
 * through a hook that runs just before the final rename.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/platform/platform.hpp"
#include "support/permissions.hpp"
#include "support/scratch.hpp"
#include "support/temporary.hpp"
#include "zelt/text.hpp"

namespace zelt::platform {
namespace {

namespace fs = std::filesystem;
using namespace zelt::testing;

TEST(FinalComponent, FollowsThePathRules) {
  struct Case {
    const char* path;
    std::optional<std::string> name;
  };
  // Trailing separators and "." components are skipped, so "photos//.//" still gives photos. A
  // root, an empty path or one that ends in ".." gives nullopt, not an empty name.
  const Case cases[] = {
      {"photos", "photos"},      {"/home/u/photos", "photos"}, {"photos/", "photos"},
      {"photos//.//", "photos"}, {"a/photos/.", "photos"},     {"/", std::nullopt},
      {".", std::nullopt},       {"./", std::nullopt},         {"a/..", std::nullopt},
      {"..", std::nullopt},      {"", std::nullopt},           {".profile", ".profile"},
  };
  for (const auto& c : cases) EXPECT_EQ(final_component(c.path), c.name) << c.path;
}

// What the control group files say, as the limits of the process read them.
TEST(ControlGroupLimits, ReadAsTheKernelWritesThem) {
  struct PathCase {
    const char* membership;
    const char* controller;
    std::optional<std::string> path;
  };
  // The empty controller picks the "0::" line. A named one must equal a whole item of a comma
  // list: cpu and cpuacct both give /docker/def, while cpuset gives nothing although it begins
  // with cpu.
  const char* const hybrid =
      "12:memory:/docker/abc\n4:cpu,cpuacct:/docker/def\n1:name=systemd:/x\n0::/u\n";
  const PathCase paths[] = {
      {"0::/user.slice/user-0.slice/session-1.scope\n", "",
       "/user.slice/user-0.slice/session-1.scope"},
      {"0::/\n", "", "/"},
      {hybrid, "", "/u"},
      {hybrid, "memory", "/docker/abc"},
      {hybrid, "cpu", "/docker/def"},
      {hybrid, "cpuacct", "/docker/def"},
      {hybrid, "cpuset", std::nullopt},
      {"12:memory:/docker/abc\n", "", std::nullopt},
      {"0::/u\n", "memory", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(cgroup_path(c.membership, c.controller), c.path) << c.membership << c.controller;
  }

  struct MemoryCase {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  // The final newline is optional. Text that is not wholly a number gives no limit, so "12k" is
  // not read as 12, while 0 is a limit of its own. The last value, 2^63 - 4096, comes through as a
  // plain number.
  const MemoryCase memories[] = {
      {"max\n", std::nullopt},  {"1073741824\n", 1073741824},
      {"536870912", 536870912}, {"0\n", 0},
      {"", std::nullopt},       {"12k\n", std::nullopt},
      {"-1\n", std::nullopt},   {"9223372036854771712\n", 9223372036854771712u},
  };
  for (const auto& c : memories) EXPECT_EQ(parse_memory_max(c.text), c.bytes) << c.text;

  struct CpuCase {
    const char* text;
    std::optional<unsigned> processors;
  };
  // Quota over period, rounded up: 150000 / 100000 gives 2 and 1 / 100000 gives 1, so a small
  // quota never yields zero processors. A period of 0 cannot be divided by and counts as no limit.
  const CpuCase cpus[] = {
      {"max 100000\n", std::nullopt}, {"200000 100000\n", 2u},    {"150000 100000\n", 2u},
      {"50000 100000\n", 1u},         {"100000 100000", 1u},      {"1 100000\n", 1u},
      {"200000 0\n", std::nullopt},   {"200000\n", std::nullopt}, {"", std::nullopt},
      {"-1 100000\n", std::nullopt},
  };
  for (const auto& c : cpus) EXPECT_EQ(parse_cpu_max(c.text), c.processors) << c.text;
}

TEST(TempFileTest, PersistsWithNormalPermissionsAndNeverReplaces) {
  for (const bool named : {true, false}) {
    ScratchDir dir;
    // Not every file system can make files without a name; where this one cannot, the second pass
    // is left out.
    if (!named && !zelt::testing::makes_nameless_files(dir.path())) continue;
    // Held in an optional so that named files are forced for one pass only and the nameless pass
    // runs without it.
    std::optional<NamedTemporaryFiles> naming;
    if (named) naming.emplace();
    auto temp = temp_file_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    const std::string name = temp->name();
    if (named) {
      EXPECT_EQ(name.size(), 10u);
      EXPECT_EQ(name.substr(0, 4), ".tmp");
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{name});
      // Only the owner may read the file until it is persisted.
      EXPECT_EQ(mode_of(dir / name), 0600u);
    } else {
      EXPECT_EQ(name, "");
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{});
    }
    ASSERT_TRUE(temp->file().write_all(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("data"), 4)));

    dir.write("taken", "old");
    // A refused persist must leave the object usable: the same file is persisted under a free name
    // further down.
    const Status refused = temp->persist("taken");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text(),
              "failed to persist temporary file: File exists (os error 17)");
    // The cause is the system's text alone, without the prefix that the full text carries.
    EXPECT_EQ(refused.error().cause(), "File exists (os error 17)");
    EXPECT_EQ(zelt::testing::read_file(dir / "taken"), "old");

    ASSERT_TRUE(temp->persist("archive.zelt"));
    // The mode widens from 0600 to what an ordinary new file would get, for example 0644 under a
    // umask of 022.
    EXPECT_EQ(mode_of(dir / "archive.zelt"), 0666u & ~current_umask());
    EXPECT_EQ(zelt::testing::read_file(dir / "archive.zelt"), "data");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"archive.zelt", "taken"}));
  }
}

// Another item takes the temporary name, before persist is called or just
// before the rename: persist fails, the final name stays free, the other
// item keeps the temporary name and outlives the temporary object, and
// whatever belonged to the temporary item is gone from where it was moved.
TEST(TempItemsTest, AnotherItemInTheTemporaryNameIsNeverPersisted) {
  for (const bool in_rename : {false, true}) {
    const std::string when = in_rename ? "just before the rename" : "before persist";
    ScratchDir dir;
    dir.write("theirs/precious", "keep");
    // Takes the temporary name `name` from the item, which goes to `moved_to`.
    const auto swapper = [&](const std::string& name, const std::string& moved_to, bool with_link) {
      // The names are captured by value because the returned callable outlives the arguments it
      // was made from.
      return [&dir, name, moved_to, with_link] {
        fs::rename(dir / name, dir / moved_to);
        if (with_link) {
          // A link in the folder's place shows whether the cleanup follows it; if it did,
          // theirs/precious would be deleted.
          fs::create_directory_symlink(dir / "theirs", dir / name);
        } else {
          dir.write(name, "EVIL");
        }
      };
    };
    const auto expected_error = [&](const std::string& name) {
      return "the temporary item was replaced by another at path \"" + (dir / name).string() + "\"";
    };

    std::string file_name;
    {
      // A nameless file has no entry in the folder that another item could take, so the swap needs
      // a named one.
      NamedTemporaryFiles naming;
      auto file = temp_file_in(dir.path());
      ASSERT_TRUE(file.has_value());
      file_name = file->name();
      const auto swap = swapper(file_name, "stolen", false);
      // Filled only when the swap belongs inside persist. It must live until persist has returned,
      // so it is declared outside the branch.
      std::optional<BeforeFinalRename> hook;
      if (in_rename) {
        hook.emplace(swap);
      } else {
        swap();
      }
      const Status persisted = file->persist("archive.zelt");
      ASSERT_FALSE(persisted.has_value()) << when;
      const std::string replaced = expected_error(file_name);
      EXPECT_EQ(persisted.error(),
                EngineError::with_cause("failed to persist temporary file: " + replaced, replaced))
          << when;
      EXPECT_FALSE(fs::exists(dir / "archive.zelt")) << when;
    }
    // Read after the block, once the temporary object is gone, so this also covers its cleanup.
    EXPECT_EQ(zelt::testing::read_file(dir / file_name), "EVIL") << when;

    std::string folder_name;
    {
      auto folder = temp_dir_in(dir.path());
      ASSERT_TRUE(folder.has_value());
      // The folder's name is found from the listing: the one .tmp entry that is not the file name
      // still held by the swapped-in file.
      for (const std::string& name : listing(dir.path()))
        if (name.starts_with(".tmp") && name != file_name) folder_name = name;
      // Gives the cleanup something to remove after the folder has moved.
      ASSERT_TRUE(folder->dir().create_file("ours").has_value());
      const auto swap = swapper(folder_name, "stolen-folder", true);
      std::optional<BeforeFinalRename> hook;
      if (in_rename) {
        hook.emplace(swap);
      } else {
        swap();
      }
      const Status persisted = folder->persist("x_ZELT");
      ASSERT_FALSE(persisted.has_value()) << when;
      // For a folder the message stands alone, while a file's error adds a prefix and a cause.
      EXPECT_EQ(persisted.error(), EngineError::message(expected_error(folder_name))) << when;
      // symlink_status looks at the entry itself, so even a link without a target would count as
      // present here.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "x_ZELT"))) << when;
    }
    EXPECT_TRUE(fs::is_symlink(dir / folder_name)) << when;
    EXPECT_EQ(zelt::testing::read_file(dir / "theirs/precious"), "keep") << when;
    EXPECT_EQ(listing(dir / "stolen-folder"), std::vector<std::string>{}) << when;
  }
}

// What a second interrupt calls before the process ends: a named file is
// removed by its name while the name is still its own, and only then.
TEST(TempFileTest, RemovedAtOnceByNameWhileTheNameIsItsOwn) {
  const NamedTemporaryFiles naming;
  ScratchDir dir;
  {
    auto temp = temp_file_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    // The object is still alive at this point, so its own cleanup later meets a file that is
    // already gone.
    remove_temporary_file_now();
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{});
  }
  {
    auto temp = temp_file_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    const std::string name = temp->name();
    fs::rename(dir / name, dir / "stolen");
    dir.write(name, "EVIL");
    remove_temporary_file_now();
    // Neither file is touched: the name leads to another item, and the item itself has left the
    // name.
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{name, "stolen"}));
    EXPECT_EQ(zelt::testing::read_file(dir / name), "EVIL");
    // Both are removed by hand so that the next block can expect a folder with nothing but its own
    // file.
    fs::remove(dir / name);
    fs::remove(dir / "stolen");
  }
  {
    auto temp = temp_file_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(temp->persist("archive.zelt"));
    // After persist the call must find nothing to remove, or it would delete the finished archive.
    remove_temporary_file_now();
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"archive.zelt"});
  }
}

TEST(TempFileTest, AbandonedFileIsRemoved) {
  ScratchDir dir;
  { auto temp = temp_file_in(dir.path()); }
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(TempFileTest, CreationErrorNamesTheAbsolutePathTried) {
  ScratchDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  auto relative = temp_file_in("missing");
  // The current folder is shared by the whole process, so it is put back before any assertion can
  // leave the test.
  fs::current_path(previous);
  // Both rows expect the same path. The relative one is compared after the current folder has
  // changed back, so its error must have been made absolute during the call.
  const std::pair<Result<TempFile>, fs::path> cases[] = {
      {temp_file_in(dir / "missing"), dir / "missing"},
      {std::move(relative), dir / "missing"},
  };
  for (const auto& [temp, path] : cases) {
    ASSERT_FALSE(temp.has_value());
    EXPECT_EQ(temp.error().text(),
              "No such file or directory (os error 2) at path \"" + path.string() + "\"");
    EXPECT_FALSE(temp.error().cause().has_value());
  }
}

TEST(TempDirTest, RemovedWithContentsUnlessPersisted) {
  ScratchDir dir;
  {
    auto temp = temp_dir_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(temp->dir().make_dir("sub"));
    auto sub = temp->dir().open_dir("sub");
    ASSERT_TRUE(sub->create_file("file").has_value());
    // The temporary folder is still the only entry, so it is the first in the listing. The link
    // inside leads back to the scratch folder; a removal that followed it would take "outside" as
    // well.
    fs::create_symlink(dir.path(), dir.path() / listing(dir.path())[0] / "link");
    dir.write("outside", "keep");
  }
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"outside"});
}

TEST(TempDirTest, RemovedAfterItsHandleWasListed) {
  ScratchDir dir;
  {
    auto temp = temp_dir_in(dir.path());
    ASSERT_TRUE(temp.has_value());
    ASSERT_TRUE(temp->dir().make_dir("sub"));
    ASSERT_TRUE(temp->dir().create_file("file").has_value());
    // Listing can leave the handle's read position at the end; the removal that follows must still
    // find both entries.
    EXPECT_EQ(temp->dir().list()->size(), 2u);
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(TempDirTest, PersistsUnderAFreeNameOnly) {
  ScratchDir dir;
  auto temp = temp_dir_in(dir.path());
  ASSERT_TRUE(temp.has_value());
  // Nobody but the owner may enter the folder while it is being filled.
  EXPECT_EQ(mode_of(dir / listing(dir.path())[0]), 0700u);
  fs::create_symlink("nowhere", dir / "x_ZELT");
  EXPECT_TRUE(temp->sibling_exists("x_ZELT").value());  // a dangling link is taken
  EXPECT_FALSE(temp->persist("x_ZELT").has_value());
  // The failed attempt has not used up the object, so a second name can be tried.
  ASSERT_TRUE(temp->persist("x_ZELT (1)"));
  EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"x_ZELT", "x_ZELT (1)"}));
}

TEST(DirTest, RefusesLinksOnTheWayDown) {
  ScratchDir dir;
  dir.write("real/file", "x");
  fs::create_symlink(dir / "real", dir / "link");
  fs::create_symlink(dir / "real/file", dir / "real/file-link");
  const std::string_view through_link[] = {"link", "file"};
  // The three refusals cover a link in the middle of the way, at its end and as the starting
  // folder.
  EXPECT_FALSE(open_file_below(dir.path(), through_link).has_value());
  const std::string_view to_link[] = {"real", "file-link"};
  EXPECT_FALSE(open_file_below(dir.path(), to_link).has_value());
  EXPECT_FALSE(open_file_below(dir / "link", {}).has_value());
  const std::string_view plain[] = {"real", "file"};
  // The same file opens by its plain path, so the refusals above come from the links alone.
  EXPECT_TRUE(open_file_below(dir.path(), plain).has_value());
  // stat_path describes the link itself, not the folder it leads to.
  EXPECT_EQ(stat_path(dir / "link")->kind, ItemKind::Link);
}

TEST(DirTest, ReachesTreesDeeperThanThePathLimit) {
  ScratchDir dir;
  const std::string component(200, 'd');
  auto root = Dir::open(dir.path());
  Dir current = std::move(*root);
  std::vector<std::string_view> below;
  for (int depth = 0; depth < 40; ++depth) {  // 40 * 201 bytes: beyond 4096
    ASSERT_TRUE(current.make_dir(component));
    // Each folder is made and opened from its parent's handle, so no call is given the whole path
    // of about 8000 bytes.
    current = std::move(*current.open_dir(component));
    // The views point into component, which has to outlive the list.
    below.push_back(component);
  }
  auto file = current.create_file("leaf");
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->set_modified(1'234'567'890'123'456'789));
  below.push_back("leaf");
  auto reopened = open_file_below(dir.path(), below);
  ASSERT_TRUE(reopened.has_value());
  const ItemInfo info = reopened->info().value();
  EXPECT_EQ(info.kind, ItemKind::File);
  // The nanosecond count splits into whole seconds and the rest, and no digit may be lost on the
  // way through the file system.
  EXPECT_EQ(info.modified, (FileTime{1'234'567'890, 123'456'789}));
}

}  // namespace
}  // namespace zelt::platform
