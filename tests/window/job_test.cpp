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
  std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>();
  MonotonicClock reader() const {
    return [now = now] { return *now; };
  }
  void advance(std::chrono::microseconds step) const { *now += step; }
};

struct ObserverFixture : ::testing::Test {
  std::pair<Sender<WorkerMessage>, Receiver<WorkerMessage>> channel = make_channel<WorkerMessage>();
  CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  int redraws = 0;
  ManualClock clock;
  WindowObserver observer{cancel, channel.first, [this] { ++redraws; }, clock.reader()};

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
  clock.advance(50ms + 999us);  // 50 ms when truncated: not yet
  EXPECT_TRUE(observer.progress(0.1f, "early"));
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
  clock.advance(1ms);
  EXPECT_TRUE(observer.progress(0.4f, "c.txt"));
  const std::vector<ProgressMessage> second = sent();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].label, "c.txt");
  EXPECT_EQ(redraws, 2);
}

TEST_F(ObserverFixture, AnswersCancelledOnEveryCallOnceRequested) {
  cancel->store(true);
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

TEST_F(ObserverFixture, IgnoresAWindowThatNoLongerListens) {
  { Receiver<WorkerMessage> gone = std::move(channel.second); }
  clock.advance(1s);
  EXPECT_TRUE(observer.progress(0.5f, "x"));
}

// A job that runs `operation` on this thread; returns what the window receives.
struct WorkerRun {
  std::vector<WorkerMessage> messages;
  bool closed = false;
  int redraws = 0;
};

WorkerRun run_on_this_thread(JobOperation operation) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  WorkerRun run;
  Job job{std::move(sender), [&run] { ++run.redraws; }, JobKind::Test, {}, {}, OsPath("a.zelt"),
          CompressionLevel::Balance, std::make_shared<std::atomic<bool>>(false)};
  run_worker(std::move(job), operation, steady_now);
  while (true) {
    Received<WorkerMessage> received = receiver.try_receive();
    if (auto* message = std::get_if<WorkerMessage>(&received)) {
      run.messages.push_back(std::move(*message));
      continue;
    }
    run.closed = std::holds_alternative<ChannelClosed>(received);
    return run;
  }
}

TEST(Worker, SendsTheReportAsItsLastMessage) {
  const WorkerRun run = run_on_this_thread([](const Job& job, ProgressObserver&) {
    return Result<Report>(Report{*job.archive, {"x"}, 10, 5, 1});
  });
  ASSERT_EQ(run.messages.size(), 1u);
  const auto& outcome = std::get<FinishedMessage>(run.messages[0]).outcome;
  EXPECT_EQ(std::get<Report>(outcome).path, OsPath("a.zelt"));
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(run.redraws, 1);
}

TEST(Worker, SendsAnErrorAsItsShortRendering) {
  const WorkerRun run = run_on_this_thread([](const Job&, ProgressObserver&) -> Result<Report> {
    return fail(EngineError::with_cause("Не удалось открыть: a.zelt", "No such file"));
  });
  ASSERT_EQ(run.messages.size(), 1u);
  EXPECT_EQ(std::get<std::string>(std::get<FinishedMessage>(run.messages[0]).outcome),
            "Не удалось открыть: a.zelt: No such file");
}

TEST(Worker, AnInternalFaultEndsTheJobWithoutFinishedButWithARedraw) {
  const WorkerRun run = run_on_this_thread(
      [](const Job&, ProgressObserver&) -> Result<Report> { throw std::runtime_error("fault"); });
  EXPECT_TRUE(run.messages.empty());
  EXPECT_TRUE(run.closed);
  EXPECT_EQ(run.redraws, 1);
}

struct IntakeFixture : ::testing::Test {
  AppState state;
  std::optional<Sender<WorkerMessage>> sender;

  void SetUp() override {
    auto [s, r] = make_channel<WorkerMessage>();
    sender.emplace(std::move(s));
    state.job_receiver.emplace(std::move(r));
    state.stage_text = "Подготовка";
  }
  void send_progress(float fraction, std::string label) {
    sender->send(ProgressMessage{fraction, std::move(label)});
  }
};

TEST_F(IntakeFixture, ABurstOfProgressLeavesTheLastOneAndStaysBusy) {
  send_progress(0.1f, "a");
  send_progress(0.37f, "b");
  take_in_messages(state);
  EXPECT_TRUE(state.busy());
  EXPECT_EQ(state.progress, 0.37f);
  EXPECT_EQ(state.stage_text, "b");
  take_in_messages(state);  // nothing waiting
  EXPECT_TRUE(state.busy());
}

TEST_F(IntakeFixture, FinishedEndsTheJobWithItsOutcome) {
  send_progress(0.5f, "a");
  sender->send(FinishedMessage{Report{"out.zelt", {}, 1, 2, 3}});
  take_in_messages(state);
  EXPECT_FALSE(state.busy());
  ASSERT_TRUE(state.last_report);
  EXPECT_EQ(state.last_report->file_count, 3u);
  EXPECT_TRUE(state.error_text.empty());
}

TEST_F(IntakeFixture, AnErrorOutcomeBecomesTheErrorText) {
  sender->send(FinishedMessage{std::string("Операция отменена")});
  take_in_messages(state);
  EXPECT_FALSE(state.busy());
  EXPECT_FALSE(state.last_report);
  EXPECT_EQ(state.error_text, "Операция отменена");
}

TEST_F(IntakeFixture, ASenderGoneWithoutFinishedShowsTheJobInterrupted) {
  send_progress(0.5f, "a");
  sender.reset();
  take_in_messages(state);
  EXPECT_FALSE(state.busy());
  EXPECT_EQ(state.progress, 0.5f);
  EXPECT_EQ(state.error_text, "Операция прервана");
}

}  // namespace
}  // namespace zelt::ui
