/*
 * Tests the path of a job's messages from the worker to the window. WindowObserver thins out the
 * progress and adds the remaining time, run_worker sends the outcome and closes the channel, and
 * take_in_messages turns what arrived into the window's state. The tests run each part on the
 * test's own thread and read the channel directly. A manual clock stands in where time matters, so
 * no test waits. The closing of the channel is itself a signal: it is how the window learns of a
 * worker that ended without an outcome.
 */
#include "job.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "state.hpp"

namespace zelt::ui {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock that moves only when told to.
struct ManualClock {
  // Shared, so that every copy of the clock and each reader made from it see the same time. It
  // also lets advance() be const.
  std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>();
  MonotonicClock reader() const {
    // Holds the shared time and not the ManualClock, so a reader may outlive the clock it came
    // from.
    return [now = now] { return *now; };
  }
  void advance(std::chrono::microseconds step) const { *now += step; }
};

struct ObserverFixture : ::testing::Test {
  std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> channel = make_channel<WorkerMessage>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  int redraws = 0;
  ManualClock clock;
  // Members are initialised in the order they are declared, so the observer has to stay below the
  // channel, the flag and the clock it is built from.
  WindowObserver observer{cancel, channel.first, [this] { ++redraws; }, clock.reader()};

  // Empties the channel, so each call returns only what came since the last one. It stops when the
  // channel is empty or closed, and expects progress alone: std::get throws on a FinishedMessage.
  std::vector<ProgressMessage> sent() {
    std::vector<ProgressMessage> messages;
    while (true) {
      Received<WorkerMessage> received = channel.second.try_receive();
      auto* message = std::get_if<WorkerMessage>(&received);
      if (message == nullptr) return messages;
      messages.push_back(std::get<ProgressMessage>(*message));
    }
  }
};

TEST_F(ObserverFixture, ForwardsOnlyAfterMoreThanFiftyWholeMilliseconds) {
  // The interval first counts from the observer's making. 50.999 ms is cut to 50, which is not
  // more than 50; one microsecond later it is 51 and the event goes out.
  clock.advance(50ms + 999us);  // 50 ms when truncated: not yet
  EXPECT_TRUE(observer.progress(0.1f, "early"));
  // An event that comes too early is dropped, not kept for later: "early" does not turn up in the
  // next batch either.
  EXPECT_TRUE(sent().empty());
  clock.advance(1us);
  EXPECT_TRUE(observer.progress(0.2f, "a.txt"));
  const std::vector<ProgressMessage> first = sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].fraction, 0.2f);
  EXPECT_EQ(first[0].label, "a.txt");
  EXPECT_EQ(redraws, 1);
  // The interval starts again from the message just sent.
  clock.advance(50ms);
  EXPECT_TRUE(observer.progress(0.3f, "b.txt"));
  // 50 ms after the last message "b.txt" is held back, at 51 ms "c.txt" goes out. Counted from the
  // event held back it would be only 1 ms.
  clock.advance(1ms);
  EXPECT_TRUE(observer.progress(0.4f, "c.txt"));
  const std::vector<ProgressMessage> second = sent();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].label, "c.txt");
  EXPECT_EQ(redraws, 2);
}

TEST_F(ObserverFixture, AnswersCancelledOnEveryCallOnceRequested) {
  cancel->store(true);
  // At 0 ms the interval would hold the event back, at 100 ms it would let it through. The
  // cancellation must be answered in both cases, as the answer is what stops the operation.
  for (auto step : {0ms, 100ms}) {
    clock.advance(step);
    const Status answer = observer.progress(0.5f, "x");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().short_rendering(), "Операция отменена");
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(redraws, 0);
}

TEST(RedrawSource, RequestsReachTheWindowOnlyWhileItsSourceLives) {
  int wakes = 0;
  // Declared outside the block so that it outlives the source, as a worker's copy may outlive the
  // window.
  RedrawRequest request;
  {
    const RedrawSource source([&] { ++wakes; });
    request = source.request();
    request();
    request();
  }
  request();  // after the window has gone: nothing is touched
  EXPECT_EQ(wakes, 2);
}

// The remaining time is judged as the terminal judges it: from the first
// event with bytes (after the inputs are counted), once a second has passed.
TEST_F(ObserverFixture, JudgesTheRemainingTimeFromTheFirstEventWithBytes) {
  // Each step is longer than 50 ms, so all four events are sent and each shows its remaining time.
  clock.advance(1s);
  EXPECT_TRUE(observer.progress(0.05f, "counting"));
  clock.advance(1s);
  EXPECT_TRUE(observer.progress_in_bytes(0.1f, "a", {0, 100}));
  clock.advance(500ms);
  EXPECT_TRUE(observer.progress_in_bytes(0.2f, "b", {10, 100}));
  clock.advance(1500ms);
  // Judged over the later half of the 2 s since the mark, from the event at
  // 0.5 s: 0.1 of the work in 1.5 s, so 0.7 still to do takes 10.5 s.
  EXPECT_TRUE(observer.progress_in_bytes(0.3f, "c", {20, 100}));
  std::vector<std::string> remaining;
  for (const ProgressMessage& message : sent()) remaining.push_back(message.remaining);
  // The first event has no bytes, the second sets the mark, and the third comes only 0.5 s after
  // it, so these show nothing. An average since the mark would give 0.2 in 2 s and thus 7 s left;
  // 0:11 shows that the recent pace counts, rounded up.
  EXPECT_EQ(remaining, (std::vector<std::string>{"", "", "", "осталось 0:11"}));
}

TEST_F(ObserverFixture, IgnoresAWindowThatNoLongerListens) {
  { Receiver<WorkerMessage> gone = std::move(channel.second); }
  clock.advance(1s);
  // A lost receiver is not a cancellation: the answer stays good and the job may go on to its end.
  EXPECT_TRUE(observer.progress(0.5f, "x"));
}

// A job that runs `operation` on this thread; returns what the window receives.
struct WorkerRun {
  std::vector<WorkerMessage> messages;
  // Whether the channel was closed, and not merely empty, once the messages were read.
  bool closed = false;
  int redraws = 0;
};

// Reads the channel only after run_worker has returned, so everything the worker sent is already
// waiting.
WorkerRun run_on_this_thread(JobOperation operation, JobKind kind = JobKind::Test,
                             const MonotonicClock& clock = steady_now) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  WorkerRun run;
  // The only sender moves into the job, and the job into run_worker. A sender left behind in this
  // function would keep the channel open and `closed` false.
  Job job{std::move(sender),
          [&run] { ++run.redraws; },
          kind,
          {},
          {},
          OsPath("a.zelt"),
          CompressionLevel::Balance,
          std::make_shared<std::atomic<bool>>(false),
          {},
          nullptr};
  run_worker(std::move(job), operation, clock);
  while (true) {
    Received<WorkerMessage> received = receiver.try_receive();
    if (auto* message = std::get_if<WorkerMessage>(&received)) {
      run.messages.push_back(std::move(*message));
      continue;
    }
    // No message means either empty or closed; the two are told apart only here.
    run.closed = std::holds_alternative<ChannelClosed>(received);
    return run;
  }
}

// A message as the window reads it: "report PATH", "error TEXT" or "progress".
std::string message_text(const WorkerMessage& message) {
  const auto* finished = std::get_if<FinishedMessage>(&message);
  if (finished == nullptr) return "progress";
  if (const auto* report = std::get_if<Report>(&finished->outcome)) {
    return "report " + report->path.string();
  }
  return "error " + std::get<std::string>(finished->outcome);
}

// However the operation ends, the channel closes and one redraw follows;
// an internal fault leaves no FinishedMessage.
TEST(Worker, SendsTheOutcomeAsItsOnlyMessageAndAsksForARedraw) {
  const struct {
    const char* what;
    JobOperation operation;
    std::vector<std::string> messages;
  } cases[] = {
      {"report",
       [](const Job& job, ProgressObserver&) {
         return Result<Report>(Report{*job.archive, {"x"}, 10, 5, 1});
       },
       {"report a.zelt"}},
      {"error",
       [](const Job&, ProgressObserver&) -> Result<Report> {
         return fail(EngineError::with_cause("Не удалось открыть: a.zelt", "No such file"));
       },
       {"error Не удалось открыть: a.zelt: No such file"}},
      {"internal fault",
       [](const Job&, ProgressObserver&) -> Result<Report> { throw std::runtime_error("fault"); },
       {}},
  };
  // The internal fault must still close the channel and ask for a redraw, because the window has
  // no other way to notice that the job is over.
  for (const auto& c : cases) {
    const WorkerRun run = run_on_this_thread(c.operation);
    std::vector<std::string> received;
    for (const WorkerMessage& message : run.messages) received.push_back(message_text(message));
    EXPECT_EQ(received, c.messages) << c.what;
    EXPECT_TRUE(run.closed) << c.what;
    EXPECT_EQ(run.redraws, 1) << c.what;
  }
}

// A pack's remaining time counts only its compressing, up to 0.95; the
// reading operations count the whole.
TEST(Worker, JudgesTheRemainingTimeOfTheJobsKind) {
  const struct {
    JobKind kind;
    std::string remaining;
  } cases[] = {{JobKind::Pack, "осталось 0:01"}, {JobKind::Test, "осталось 0:02"}};
  for (const auto& c : cases) {
    const ManualClock clock;
    const WorkerRun run = run_on_this_thread(
        [&clock](const Job&, ProgressObserver& observer) -> Result<Report> {
          // Takes the first event past the 50 ms interval, so that it is sent and gives the empty
          // text expected first.
          clock.advance(1s);
          EXPECT_TRUE(observer.progress_in_bytes(0.0f, "a", {0, 100}));
          clock.advance(10s);
          EXPECT_TRUE(observer.progress_in_bytes(0.9f, "a", {90, 100}));
          return Report{};
        },
        c.kind, clock.reader());
    std::vector<std::string> remaining;
    for (const WorkerMessage& message : run.messages) {
      // Skips the FinishedMessage that follows the progress.
      if (const auto* progress = std::get_if<ProgressMessage>(&message))
        remaining.push_back(progress->remaining);
    }
    EXPECT_EQ(remaining, (std::vector<std::string>{"", c.remaining}));
  }
}

// Each case starts a job in the state "Подготовка" at 0, sends its messages
// and lets the window take them in twice, as two frames would.
TEST(Intake, TheLastProgressShowsAndTheOutcomeEndsTheJob) {
  const struct {
    const char* what;
    std::vector<WorkerMessage> sent;
    bool sender_gone;
    bool busy;
    float progress;
    std::string stage_text;
    std::string remaining_text;
    std::optional<std::size_t> report_files;
    std::string error_text;
  } cases[] = {
      {"a burst of progress",
       {ProgressMessage{0.1f, "a", ""}, ProgressMessage{0.37f, "b", "осталось 0:24"}},
       false,
       true,
       0.37f,
       "b",
       "осталось 0:24",
       std::nullopt,
       ""},
      {"a report",
       {ProgressMessage{0.5f, "a", ""}, FinishedMessage{Report{"out.zelt", {}, 1, 2, 3}}},
       false,
       false,
       0.5f,
       "a",
       "",
       3,
       ""},
      {"an error",
       {FinishedMessage{std::string("Операция отменена")}},
       false,
       false,
       0,
       "Подготовка",
       "",
       std::nullopt,
       "Операция отменена"},
      {"a sender gone without finishing",
       {ProgressMessage{0.5f, "a", ""}},
       true,
       false,
       0.5f,
       "a",
       "",
       std::nullopt,
       "Операция прервана"},
  };
  for (const auto& c : cases) {
    AppState state;
    state.stage_text = "Подготовка";
    auto [sender, receiver] = make_channel<WorkerMessage>();
    state.job_receiver.emplace(std::move(receiver));
    // Optional, so that a case can drop the sender before the intake. Otherwise it lives to the
    // end of the round, and the job ends only through a FinishedMessage.
    std::optional<Sender<WorkerMessage>> job(std::move(sender));
    for (const WorkerMessage& message : c.sent) job->send(message);
    if (c.sender_gone) job.reset();
    take_in_messages(state);
    // When the first call has ended the job, this one finds no receiver and must leave the outcome
    // as it is.
    take_in_messages(state);
    EXPECT_EQ(state.busy(), c.busy) << c.what;
    EXPECT_EQ(state.progress, c.progress) << c.what;
    EXPECT_EQ(state.stage_text, c.stage_text) << c.what;
    EXPECT_EQ(state.remaining_text, c.remaining_text) << c.what;
    EXPECT_EQ(state.last_report ? std::optional(state.last_report->file_count) : std::nullopt,
              c.report_files)
        << c.what;
    EXPECT_EQ(state.error_text, c.error_text) << c.what;
  }
}

}  // namespace
}  // namespace zelt::ui
