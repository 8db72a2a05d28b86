#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"

#include "runtime/fixture.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <pthread.h>

#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <string>

namespace tv::runtime::testing {
namespace {

std::string thread_name() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

class RuntimeBehaviour : public RuntimeTest {};

TEST_F(RuntimeBehaviour, BlockOnReturnsTheValueOrRethrows) {
  EXPECT_EQ(run([]() -> Task<int> { co_return 3; }()), 3);
  EXPECT_THROW(run([]() -> Task<void> {
                 co_await sleep(0ms);
                 throw std::logic_error("no");
               }()),
               std::logic_error);
}

TEST_F(RuntimeBehaviour, SpawnedTasksRunOnTheWorkers) {
  auto [tx, rx] = unbounded_channel<std::string>();
  spawn(
      runtime_,
      [](UnboundedSender<std::string> tx) -> Task<void> {
        tx.send(thread_name());
        co_return;
      }(tx),
      "reporter");
  EXPECT_EQ(run(rx.recv()), "tv-worker");
}

// Hands every logged message to a channel, so a test can wait for it.
class ChannelSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ChannelSink(UnboundedSender<std::string> lines) : lines_(std::move(lines)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.send(std::string(msg.payload.begin(), msg.payload.end()));
  }
  void flush_() override {}

 private:
  UnboundedSender<std::string> lines_;
};

TEST_F(RuntimeBehaviour, ExceptionAtTheTopOfASpawnedTaskIsLoggedWithItsName) {
  auto [lines_tx, lines] = unbounded_channel<std::string>();
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("capture", std::make_shared<ChannelSink>(std::move(lines_tx))));

  spawn(
      runtime_,
      []() -> Task<void> {
        co_await sleep(0ms);
        throw std::runtime_error("disk on fire");
      }(),
      "history-writer");
  auto logged = run(with_timeout(10s, lines.recv()));
  spdlog::set_default_logger(previous);

  ASSERT_TRUE(logged.has_value() && logged->has_value());
  const std::string& line = **logged;
  EXPECT_NE(line.find("taviren_voice_lib::runtime"), std::string::npos) << line;
  EXPECT_NE(line.find("task=history-writer"), std::string::npos) << line;
  EXPECT_NE(line.find("disk on fire"), std::string::npos) << line;
  // The runtime keeps running other tasks.
  EXPECT_EQ(run([]() -> Task<int> { co_return 1; }()), 1);
}

// A task spawned from a task is not serialised behind its parent: here the
// parent holds its thread until the child has run.
TEST_F(RuntimeBehaviour, TaskSpawnedFromATaskRunsBesideItsParent) {
  auto done = run([]() -> Task<bool> {
    auto child_ran = std::make_shared<std::latch>(1);
    spawn(
        co_await asio::this_coro::executor,
        [](std::shared_ptr<std::latch> ran) -> Task<void> {
          ran->count_down();
          co_return;
        }(child_ran),
        "child");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!child_ran->try_wait()) {
      if (std::chrono::steady_clock::now() > deadline) co_return false;
      std::this_thread::yield();
    }
    co_return true;
  }());
  EXPECT_TRUE(done);
}

TEST_F(RuntimeBehaviour, RunBlockingRunsOnTheBlockingPool) {
  auto where = run(run_blocking(runtime_.blocking(), [] { return thread_name(); }));
  EXPECT_EQ(where, "tv-blocking");
  int touched = 0;
  run(run_blocking(runtime_.blocking(), [&touched] { touched = 1; }));
  EXPECT_EQ(touched, 1);
}

TEST_F(RuntimeBehaviour, RunBlockingRethrowsInTheAwaitingTask) {
  auto failing = []() -> int { throw std::invalid_argument("bad row"); };
  EXPECT_THROW(run(run_blocking(runtime_.blocking(), failing)), std::invalid_argument);
}

TEST_F(RuntimeBehaviour, BlockedPoolThreadsDoNotStallTheTasks) {
  // Every blocking thread but one is held until a task on the workers,
  // which needs a timer and another blocking call, lets them go.
  const std::size_t held = 3;
  std::latch release(1);
  std::vector<OneshotReceiver<bool>> blocked;
  for (std::size_t i = 0; i < held; ++i) {
    blocked.push_back(oneshot_result(runtime_, run_blocking(runtime_.blocking(), [&release] {
                                       release.wait();
                                       return true;
                                     })));
  }
  auto quick = run([](BlockingPool& pool) -> Task<int> {
    co_await sleep(1ms);
    co_return co_await run_blocking(pool, [] { return 5; });
  }(runtime_.blocking()));
  EXPECT_EQ(quick, 5);
  release.count_down();
  for (auto& b : blocked) EXPECT_EQ(run(b.recv()), std::optional<bool>(true));
}

TEST(RuntimeShutdown, DropsTasksStillWaiting) {
  auto [tx, rx] = channel<int>(1);
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 2});
  spawn(
      *runtime, [](Receiver<int> rx) -> Task<void> { (void)co_await rx.recv(); }(std::move(rx)), "waiting");
  spawn(
      *runtime,
      [](Sender<int> tx) -> Task<void> {
        co_await tx.send(1);
        co_await tx.send(2);  // full: waits for ever
      }(tx),
      "blocked");
  runtime->shutdown();
  runtime.reset();
  // The dropped receiver task released its end of the channel.
  EXPECT_TRUE(tx.is_closed());
}

}  // namespace
}  // namespace tv::runtime::testing

namespace tv::runtime::testing {
namespace {

// A task parked on a watch while the runtime stops: its frame is destroyed
// with the runtime, in whatever order the runtime drops its pending work.
TEST(RuntimeShutdown, DropsAWatchWaitRacedAgainstATimer) {
  for (bool publisher_outlives : {false, true}) {
    SCOPED_TRACE(publisher_outlives ? "the publisher outlives the runtime" : "the task owns the publisher");
    auto runtime = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 2});
    auto watch = std::make_shared<Watch<int>>(0);
    auto outside = publisher_outlives ? watch : nullptr;
    auto [parked_tx, parked_rx] = oneshot<bool>();
    spawn(
        *runtime,
        [](std::shared_ptr<Watch<int>> watch, OneshotSender<bool> parked) -> Task<void> {
          auto follower = watch->subscribe();
          Task<void> timer = sleep(1h);
          Task<bool> published = follower.changed();
          auto either = std::move(timer) || std::move(published);
          parked.send(true);
          (void)co_await std::move(either);
        }(std::move(watch), std::move(parked_tx)),
        "parked");
    EXPECT_EQ(block_on(*runtime, parked_rx.recv()), std::optional<bool>(true));
    std::this_thread::sleep_for(5ms);
    runtime->shutdown();
    runtime.reset();
    outside.reset();
  }
}

// A wait's frame may be dropped after its receiver and the publisher are
// gone (the runtime destroys pending work in no particular order).
TEST(RuntimeShutdown, DropsAWatchWaitThatOutlivedItsReceiver) {
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 2});
  auto watch = std::make_unique<Watch<int>>(0);
  auto follower = std::make_unique<WatchReceiver<int>>(watch->subscribe());
  spawn(
      *runtime, [](WatchReceiver<int>& follower) -> Task<void> { (void)co_await follower.changed(); }(*follower),
      "parked");
  std::this_thread::sleep_for(20ms);
  runtime->shutdown();
  follower.reset();
  {
    // The publisher goes without waking the stopped task.
    auto dropped = std::move(watch);
  }
  runtime.reset();
}

// Destroying a parked frame can wake another parked task whose frame is still
// waiting to be destroyed (here: the receiver's holder goes while a producer
// waits for that receiver to leave). The wake must not reach the stopped
// runtime's machinery.
TEST(RuntimeShutdown, DropsATaskWokenByAnotherDroppedTask) {
  auto runtime = std::make_unique<Runtime>(RuntimeOptions{.workers = 2, .blocking_threads = 2});
  auto [tx, rx] = channel<int>(1);
  auto [idle_tx, idle_rx] = channel<int>(1);
  spawn(
      *runtime, [](Sender<int> tx) -> Task<void> { co_await tx.receiver_gone(); }(std::move(tx)), "producer");
  std::this_thread::sleep_for(20ms);
  // Parked after the producer, so the runtime drops it first.
  spawn(
      *runtime,
      [](Receiver<int> /*held*/, Receiver<int> idle) -> Task<void> {
        (void)co_await idle.recv();
      }(std::move(rx), std::move(idle_rx)),
      "holder");
  std::this_thread::sleep_for(20ms);
  runtime->shutdown();
  runtime.reset();
}

}  // namespace
}  // namespace tv::runtime::testing
