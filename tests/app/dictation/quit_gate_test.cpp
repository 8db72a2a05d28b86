// A quit with a dictation under way: the session is told to end it, and the
// loop ends once it and its bookkeeping are done, at the bound, or at a
// second quit; what is left undone is one WARN naming its stage.
#include "app/dictation/quit_gate.hpp"

#include "runtime/oneshot.hpp"
#include "runtime/time.hpp"
#include "support/log_capture.hpp"

#include <gtest/gtest.h>

namespace tv::app::dictation {
namespace {

using namespace std::chrono_literals;
using session::DictationProgress;
using session::DictationStage;

// What was left when the loop was told to end.
struct Left {
  DictationProgress progress;
  bool bookkeeping = false;
  friend bool operator==(const Left&, const Left&) = default;
};

// A bound the test lets pass: its length and what ends it.
struct ArmedLimit {
  std::chrono::milliseconds length;
  std::shared_ptr<runtime::OneshotSender<bool>> pass;
};

// The gate over a session and bookkeeping the test moves on, a bound it lets
// pass and an exit that records what was left when the loop was told to
// end.
class Quitting {
 public:
  Quitting() {
    auto [session_tx, session_rx] = runtime::unbounded_channel<session::SessionMsg>();
    session_.emplace(std::move(session_rx));
    auto [exit_tx, exit_rx] = runtime::unbounded_channel<Left>();
    exits_.emplace(std::move(exit_rx));
    auto [armed_tx, armed_rx] = runtime::unbounded_channel<ArmedLimit>();
    armed_.emplace(std::move(armed_rx));
    auto exit = [exit_tx, seen = progress.subscribe(), work = work] {
      (void)exit_tx.send(Left{seen.get(), work->busy()});
    };
    auto sleep = [armed_tx](std::chrono::milliseconds length) -> runtime::Task<void> {
      auto [pass, passed] = runtime::oneshot<bool>();
      auto armed = ArmedLimit{length, std::make_shared<runtime::OneshotSender<bool>>(std::move(pass))};
      (void)armed_tx.send(std::move(armed));
      (void)co_await passed.recv();
    };
    gate.emplace(QuitParts{.session = {session_tx, idle_.subscribe(), progress.subscribe()},
                           .work = work,
                           .executor = runtime_.executor(),
                           .exit = std::move(exit),
                           .sleep = std::move(sleep)});
  }
  // The waits end before the channels and watches they use.
  ~Quitting() { runtime_.shutdown(); }
  Quitting(const Quitting&) = delete;
  Quitting& operator=(const Quitting&) = delete;

  // Whether the loop was told to end before this call.
  bool ended() { return exits_->try_recv().has_value(); }
  // A failure when the loop is not told to end in time.
  Left next_end() {
    auto waited = runtime::block_on(runtime_, runtime::with_timeout(5000ms, exits_->recv()));
    if (!waited || !*waited) throw std::runtime_error("the loop was not told to end");
    return **waited;
  }
  ArmedLimit next_limit() {
    auto waited = runtime::block_on(runtime_, runtime::with_timeout(5000ms, armed_->recv()));
    if (!waited || !*waited) throw std::runtime_error("no bound was armed");
    return **waited;
  }
  bool session_told_to_quit() {
    auto message = session_->try_recv();
    return message && std::get<session::SessionInput>(*message) == session::SessionInput{session::input::Quit{}};
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> found;
    for (const auto& line : log_.lines()) {
      if (line.starts_with("WARN")) found.push_back(line);
    }
    return found;
  }

  runtime::Watch<DictationProgress> progress;
  std::shared_ptr<FinishingWork> work = std::make_shared<FinishingWork>();
  std::optional<QuitGate> gate;

 private:
  testing::LogCapture log_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 1}};
  runtime::Watch<bool> idle_{true};
  std::optional<runtime::Receiver<session::SessionMsg>> session_;
  std::optional<runtime::Receiver<Left>> exits_;
  std::optional<runtime::Receiver<ArmedLimit>> armed_;
};

const DictationProgress nothing_left{};

TEST(QuitGate, WithNothingUnderWayTheLoopEndsAtOnce) {
  Quitting q;
  q.gate->quit();
  EXPECT_TRUE(q.ended()) << "told before the quit returned";
  EXPECT_FALSE(q.session_told_to_quit());
  EXPECT_TRUE(q.warnings().empty());
}

TEST(QuitGate, TheLoopEndsOnceTheDictationAndItsBookkeepingAreDone) {
  Quitting q;
  q.progress.publish({DictationStage::recognition, false});
  q.gate->quit();
  EXPECT_TRUE(q.session_told_to_quit());
  const ArmedLimit limit = q.next_limit();  // held: it passes when dropped
  EXPECT_EQ(limit.length, quit_finish_limit);

  // As the session goes on: the text goes out, and the finished dictation's
  // hold is taken before the session reports that nothing is left.
  q.progress.publish({DictationStage::paste, false});
  std::optional<FinishingWork::Hold> hold = q.work->hold();
  q.progress.publish(nothing_left);
  hold.reset();

  EXPECT_EQ(q.next_end(), (Left{nothing_left, false}));
  EXPECT_TRUE(q.warnings().empty());
}

TEST(QuitGate, AtTheBoundWhatIsLeftIsOneWarningNamingItsStage) {
  struct Case {
    DictationProgress progress;
    bool bookkeeping;
    std::string_view stage;
  };
  const Case cases[] = {
      {{DictationStage::recording, false}, false, "stage=recording ai=false ended_by=limit"},
      {{DictationStage::recognition, false}, false, "stage=recognition ai=false ended_by=limit"},
      {{DictationStage::paste, false}, true, "stage=paste ai=false ended_by=limit"},
      // The finished dictation's history row is still being written.
      {nothing_left, true, "stage=history ai=false ended_by=limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    Quitting q;
    q.progress.publish(c.progress);
    std::optional<FinishingWork::Hold> hold;
    if (c.bookkeeping) hold.emplace(q.work->hold());
    q.gate->quit();
    EXPECT_TRUE(q.session_told_to_quit());
    q.next_limit().pass->send(true);
    q.next_end();
    auto warned = q.warnings();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(c.stage), std::string::npos) << warned[0];
  }
}

// A logout that does not wait, or a user who quits again: the loop ends at
// once, and the warning is not repeated when the dictation ends after all.
TEST(QuitGate, ASecondQuitEndsTheLoopAtOnce) {
  Quitting q;
  q.progress.publish({DictationStage::recognition, false});
  q.gate->quit();
  ArmedLimit limit = q.next_limit();
  q.gate->quit();
  EXPECT_TRUE(q.ended()) << "told before the second quit returned";
  q.progress.publish(nothing_left);
  limit.pass->send(true);
  q.gate->quit();
  auto warned = q.warnings();
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("stage=recognition ai=false ended_by=quit"), std::string::npos) << warned[0];
}

// An AI dictation ends in the AI panel, which the user could no longer use.
TEST(QuitGate, AnAiDictationIsNotWaitedFor) {
  Quitting q;
  q.progress.publish({DictationStage::recording, true});
  q.gate->quit();
  EXPECT_TRUE(q.ended());
  EXPECT_FALSE(q.session_told_to_quit());
  auto warned = q.warnings();
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("stage=recording ai=true ended_by=quit"), std::string::npos) << warned[0];
}

}  // namespace
}  // namespace tv::app::dictation
