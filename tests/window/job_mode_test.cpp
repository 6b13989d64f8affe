/*
 * Follows a job given on the command line from its words to its exit status. The first tests parse
 * the words into a JobRequest and derive the target path from it. The JobWindow tests then turn a
 * request into an AppState, let the window fixture's worker take the job and check that the window
 * stays with that one job. The last test runs the same kind of state through the real engine
 * without a window, on files in a scratch folder, where each step uses the archive made by the
 * first.
 */
#include "job_mode.hpp"

#include <filesystem>

#include "support/scratch.hpp"
#include "window_fixture.hpp"

namespace zelt::ui {
namespace {

namespace fs = std::filesystem;
using zelt::testing::ScratchDir;

std::vector<OsPath> words(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

// A path from UTF-8 text on every system.
OsPath u8(std::string_view text) { return OsPath(std::u8string(text.begin(), text.end())); }

// Both items are created first, since the names do not tell them apart: "Фото.2024" looks like a
// file with an extension, and only the disk shows that it is a folder.
TEST(JobRequest, NamesTheTargetBesideTheItems) {
  ScratchDir dir;
  fs::create_directories(dir.path() / u8("Фото.2024"));
  dir.write("отчёт.final.txt", "x");
  const OsPath root = dir.path();
  const struct {
    std::vector<OsPath> args;
    JobKind kind;
    OsPath target;
  } cases[] = {
      // A folder keeps its whole name, a file loses its last extension.
      {{"--job", "pack", root / u8("Фото.2024")}, JobKind::Pack, root / u8("Фото.2024.zelt")},
      {{"--job", "pack", root / u8("отчёт.final.txt")},
       JobKind::Pack,
       root / u8("отчёт.final.zelt")},
      // Several items: the folder that holds them.
      {{"--job", "pack", root / u8("отчёт.final.txt"), root / u8("Фото.2024")},
       JobKind::Pack,
       root / (OsPath(root.filename()) += ".zelt")},
      // A trailing separator names the folder itself.
      {{"--job", "pack", (root / u8("Фото.2024")) += "/"},
       JobKind::Pack,
       root / u8("Фото.2024.zelt")},
      {{"--job", "extract", root / "a.zelt"}, JobKind::Extract, root},
      {{"--job", "test", root / "a.zelt"}, JobKind::Test, OsPath()},
  };
  // The last word of the case is printed on failure to tell which one it was.
  for (const auto& c : cases) {
    const Result<JobRequest> request = parse_job_request(c.args);
    ASSERT_TRUE(request.has_value()) << c.args.back();
    EXPECT_EQ(request->kind, c.kind) << c.args.back();
    EXPECT_EQ(job_target(*request), c.target) << c.args.back();
  }
}

// The test creates no a/b.zelt: parsing only joins the path to the current folder.
TEST(JobRequest, RelativePathsBecomeAbsolute) {
  const Result<JobRequest> request = parse_job_request(words({"--job", "test", "a/b.zelt"}));
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->paths, std::vector<OsPath>{fs::current_path() / "a/b.zelt"});
}

TEST(JobRequest, AnyOtherFormIsAUsageError) {
  // Only the first word decides. A lone "--job" already counts as a job request and so gets the
  // usage error below.
  EXPECT_TRUE(is_job_request(words({"--job"})));
  EXPECT_FALSE(is_job_request(words({"pack", "--job"})));
  // The words are case-sensitive, pack needs at least one path, and extract and test take exactly
  // one.
  for (const auto& args :
       {words({"--job"}), words({"--job", "pack"}), words({"--job", "Pack", "a"}),
        words({"--job", "extract", "a.zelt", "b"}), words({"--job", "test", "a.zelt", "b.zelt"}),
        words({"--job", "--job", "a"})}) {
    const Result<JobRequest> request = parse_job_request(args);
    ASSERT_FALSE(request.has_value()) << args.size();
    EXPECT_EQ(request.error().short_rendering(),
              "--job pack PATH... | --job extract ARCHIVE | --job test ARCHIVE");
  }
}

class JobWindow : public WindowFixture {
 protected:
  // The worker records its job once it runs.
  void wait_until_started() {
    // Polls under the lock, as the worker writes `started` on its own thread. It has no time
    // limit, so call it only once a job has begun; last_started() needs the entry it waits for.
    while (true) {
      {
        const std::lock_guard lock(started_mutex);
        if (!started.empty()) return;
      }
      std::this_thread::yield();
    }
  }
};

TEST_F(JobWindow, StartsItsJobAtOnceAndKeepsToItsPage) {
  JobRequest request{JobKind::Pack, {u8("/x/Фото"), "/x/a.txt"}};
  state = job_state(request);
  release_job = false;
  frame();
  ASSERT_TRUE(state.busy());
  wait_until_started();
  EXPECT_EQ(last_started().kind, JobKind::Pack);
  EXPECT_EQ(last_started().inputs, request.paths);
  // Two items, so the archive is named after their folder: /x gives x.zelt inside /x.
  EXPECT_EQ(last_started().target, OsPath("/x/x.zelt"));
  EXPECT_EQ(last_started().level, CompressionLevel::Balance);
  // Status 1 holds until the job has succeeded, so a window closed in the middle does not report
  // success.
  EXPECT_EQ(job_exit_status(state), 1);
  release_job = true;
  run_until_idle();
  EXPECT_EQ(job_exit_status(state), 0);

  // The sidebar, the drop target and the action button do nothing now.
  click(100, 216);  // u8("Распаковать")
  EXPECT_EQ(state.page, CreatePage);
  // The drop brings a path that is not in the request, so an accepted drop would change the
  // selection compared below.
  input.dropped = {OsPath("/y/b.zelt")};
  settle();
  EXPECT_EQ(state.selection, request.paths);
  // This click would start a second job or ask for a name to save under; the three checks after it
  // rule out both.
  click(976 - 148, 700 - 46);
  EXPECT_FALSE(state.busy());
  EXPECT_EQ(started.size(), 1u);
  EXPECT_TRUE(dialogs.proposed_names.empty());
}

TEST_F(JobWindow, AFailedOrCancelledJobEndsWithStatus1) {
  state = job_state({JobKind::Extract, {"/x/a.zelt"}});
  // Keeps the job running, so that Escape arrives while there is something to cancel.
  release_job = false;
  frame();
  wait_until_started();
  EXPECT_EQ(last_started().archive, OsPath("/x/a.zelt"));
  // An archive is extracted beside itself: /x/a.zelt goes to /x.
  EXPECT_EQ(last_started().target, OsPath("/x"));
  press_key(Key::Escape);
  run_until_idle();
  EXPECT_EQ(state.error_text, "Операция отменена");
  EXPECT_EQ(job_exit_status(state), 1);
}

// The steps build on each other: the extraction and the test need the archive that the first pack
// leaves.
TEST(JobWithoutWindow, RunsTheEngineAndTellsTheOutcome) {
  ScratchDir dir;
  dir.write("Папка/a.txt", "hello");
  AppState pack_state = job_state({JobKind::Pack, {dir.path() / u8("Папка")}});
  const HeadlessOutcome packed = run_job_without_window(pack_state);
  EXPECT_EQ(packed.status, 0) << packed.text;
  EXPECT_TRUE(fs::is_regular_file(dir.path() / u8("Папка.zelt")));
  // The same state runs a second time and meets its own archive, which is refused and not
  // overwritten.
  const HeadlessOutcome again = run_job_without_window(pack_state);
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.text, "Архив с таким именем уже существует");

  const HeadlessOutcome extracted =
      run_job_without_window(job_state({JobKind::Extract, {dir.path() / u8("Папка.zelt")}}));
  EXPECT_EQ(extracted.status, 0) << extracted.text;
  // Inside the target folder the files land in "Папка_ZELT", named after the archive, and the
  // packed folder keeps its own name below that.
  EXPECT_EQ(zelt::testing::read_file(dir.path() / u8("Папка_ZELT") / u8("Папка") / "a.txt"),
            "hello");
  EXPECT_EQ(
      run_job_without_window(job_state({JobKind::Test, {dir.path() / u8("Папка.zelt")}})).status,
      0);
  // A missing archive ends with status 1 like any other failure.
  EXPECT_EQ(
      run_job_without_window(job_state({JobKind::Test, {dir.path() / u8("нет.zelt")}})).status, 1);
}

}  // namespace
}  // namespace zelt::ui
