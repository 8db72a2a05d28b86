/*
 * Runs whole dictation sessions on a real two-worker runtime, with the engine, injector, UI and
 * session timers replaced by fakes the test controls. A test sets config_ and the fakes, calls
 * start(), then sends inputs through the handle and speech events through the Started it receives
 * from the fake engine. What the session does comes back through channels: UI calls as lines of
 * text, engine control messages and finished dictations. The UI lines share one channel, so
 * expect_ui checks their order too. Session timers stay armed until the test fires them, so no
 * test waits out a result view.
 */
#include "session/session_task.hpp"

#include "runtime/oneshot.hpp"
#include "runtime/time.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

namespace tv::session {
namespace {

using namespace std::chrono_literals;
using runtime::Task;
namespace ev = speech::event;

// Mongolian, the first letter capitalised, a closing period, no tail.
const SessionConfig kConfig{.language = "mn-MN", .capitalize_first = true, .trailing_period = true};

speech::SessionEvent final_text(const char* text) { return ev::Final{text, std::nullopt}; }

// The event is a named local of the caller, which is still there while the caller awaits; the copy
// gives send something to move from.
Task<void> send_event(speech::EventSender& events, const speech::SessionEvent& event) {
  speech::SessionEvent copy = event;
  co_await events.send(std::move(copy));
}

// Two optionals are unwrapped: the outer one is empty after 5 s without a message, the inner one
// when recv itself ends with nothing. Both throw, so a test fails instead of hanging.
template <class T>
Task<T> next(runtime::Receiver<T>& rx) {
  auto got = co_await runtime::with_timeout(5000ms, rx.recv());
  if (!got || !*got) throw std::runtime_error("nothing arrived in time");
  co_return std::move(**got);
}

// The engine's end of one start, held by the test.
struct Started {
  std::string language;
  // Dropping the Started destroys this sender, which closes the session's event stream.
  speech::EventSender events;
  speech::ControlReceiver control;
};

class FakeEngine final : public speech::SpeechEngine {
 public:
  // The member initialisers take each end from a channel of its own; the tie then swaps in two
  // ends that belong together.
  FakeEngine() { std::tie(starts_tx_, starts_rx) = runtime::unbounded_channel<std::shared_ptr<Started>>(); }

  Task<std::optional<speech::ControlSender>> start(std::string language, speech::EventSender events) override {
    if (hold_start) co_await hold_start->recv();
    if (unavailable) co_return std::nullopt;
    std::pair<speech::ControlSender, speech::ControlReceiver> control =
        runtime::unbounded_channel<speech::EngineControl>();
    // Sent before the control sender is returned, so a test can hold the Started while the session
    // has yet to receive its end.
    starts_tx_.send(
        std::make_shared<Started>(Started{std::move(language), std::move(events), std::move(control.second)}));
    co_return std::move(control.first);
  }

  bool unavailable = false;
  std::optional<runtime::OneshotReceiver<bool>> hold_start;
  runtime::Receiver<std::shared_ptr<Started>> starts_rx{
      runtime::unbounded_channel<std::shared_ptr<Started>>().second};

 private:
  runtime::UnboundedSender<std::shared_ptr<Started>> starts_tx_{
      runtime::unbounded_channel<std::shared_ptr<Started>>().first};
};

class FakeInjector final : public injector::Injector {
 public:
  // A throw leaves texts_ as it was. Otherwise the way of insertion is kept as a prefix, as in
  // "paste:Сайн байна.".
  injector::InjectOutcome inject(std::string_view text, bool type_directly) override {
    if (fail) throw std::runtime_error("the injection broke");
    std::lock_guard lock(mutex_);
    texts_.push_back(fmt::format("{}:{}", type_directly ? "type" : "paste", text));
    return outcome;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  injector::InjectOutcome outcome = injector::InjectOutcome::done;
  bool fail = false;

 private:
  // inject runs on the session's side while the test reads texts().
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// Every UI call as a line, in order.
class RecordingUi final : public ui::UiPort {
 public:
  RecordingUi() { std::tie(tx_, rx) = runtime::unbounded_channel<std::string>(); }
  void set_overlay_state(const std::optional<ui::OverlayView>& view) override {
    // The view goes through the real JSON conversion, so the expected lines pin that format too;
    // no view gives "overlay null".
    tx_.send("overlay " + ui::overlay_view_json(view).dump());
  }
  void level(float value) override { tx_.send(fmt::format("level {}", value)); }
  void set_escape_cancel(bool on) override { tx_.send(fmt::format("escape {}", on)); }
  void open_ai_panel(const ui::AiDraft& d) override {
    tx_.send(fmt::format("ai panel {} {} {} {}", d.text, d.words, d.language, speech::engine_name_text(d.engine)));
  }
  runtime::Receiver<std::string> rx{runtime::unbounded_channel<std::string>().second};

 private:
  runtime::UnboundedSender<std::string> tx_{runtime::unbounded_channel<std::string>().first};
};

// Session timers that fire only when the test says so.
class ManualTimers {
 public:
  TimerSleep sleep() {
    // The returned function holds this, so the ManualTimers has to outlive the session.
    return [this](std::chrono::milliseconds ms) -> Task<void> {
      std::pair<runtime::OneshotSender<bool>, runtime::OneshotReceiver<bool>> fire = runtime::oneshot<bool>();
      {
        // The lock ends with this block, before the await: held any longer, it would keep fire()
        // from getting in.
        std::lock_guard lock(mutex_);
        armed_.emplace_back(ms, std::move(fire.first));
      }
      co_await fire.second.recv();
    };
  }
  // Fires every armed timer of this length; how many there were.
  int fire(std::chrono::milliseconds ms) {
    std::lock_guard lock(mutex_);
    int fired = 0;
    for (auto it = armed_.begin(); it != armed_.end();) {
      if (it->first == ms) {
        // Erased as it fires, since a oneshot carries one value; timers of other lengths, such as
        // the maximum length, stay armed.
        it->second.send(true);
        it = armed_.erase(it);
        ++fired;
      } else {
        ++it;
      }
    }
    return fired;
  }
  // The session arms its timers on its own strand, right after what the test
  // last saw: fires those of this length once one is armed (bounded).
  Task<int> fire_when_armed(std::chrono::milliseconds ms) {
    // A thousand tries 2 ms apart give at least two seconds; 0 means no such timer was armed in
    // that time.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (const int fired = fire(ms); fired > 0) co_return fired;
      co_await runtime::sleep(std::chrono::milliseconds(2));
    }
    co_return 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::chrono::milliseconds, runtime::OneshotSender<bool>>> armed_;
};

class SessionTask : public ::testing::Test {
 protected:
  // The session and its timers end before the fakes they use.
  ~SessionTask() override { runtime_.shutdown(); }

  // Call it after setting config_ and the fakes; a change to the settings after that goes through
  // a Configure message.
  void start() {
    auto [done_tx, done_rx] = runtime::unbounded_channel<DictationDone>();
    done_rx_.emplace(std::move(done_rx));
    handle_.emplace(
        spawn_session(runtime_.executor(),
                      SessionParts{.config = config_,
                                   .engine = engine_,
                                   .injector = injector_,
                                   .ui = ui_,
                                   .gate = [this]() -> std::optional<std::string> {
                                     // signed_in_ and now_ms_ are read afresh whenever the gate or
                                     // the clock is called, so a test may change them while the
                                     // session runs; hence they are atomic.
                                     if (signed_in_) return std::nullopt;
                                     return "signed-out";
                                   },
                                   .clock = [this] { return now_ms_.load(); },
                                   .done = [done_tx](DictationDone done) { (void)done_tx.send(std::move(done)); },
                                   .blocking = &runtime_.blocking(),
                                   .sleep = timers_.sleep()}));
  }
  void send(SessionInput in) { handle_->sender.send(SessionMsg{std::move(in)}); }

  // Variadic, as callers await it: a braced list there is refused.
  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  template <class... Lines>
  Task<void> expect_ui(Lines... lines) {
    const std::array<std::string_view, sizeof...(Lines)> expected{lines...};
    for (std::string_view line : expected) EXPECT_EQ(co_await next(ui_->rx), line);
  }
  // body is a lambda coroutine that reaches its captures through the closure, so the closure is
  // kept here until block_on returns.
  template <class F>
  void run(F body) {
    runtime::block_on(runtime_, body());
  }

  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeInjector> injector_ = std::make_shared<FakeInjector>();
  std::shared_ptr<RecordingUi> ui_ = std::make_shared<RecordingUi>();
  ManualTimers timers_;
  std::atomic<bool> signed_in_{true};
  std::atomic<std::uint64_t> now_ms_{1'000'000};
  SessionConfig config_ = kConfig;
  std::optional<runtime::Receiver<DictationDone>> done_rx_;
  std::optional<SessionHandle> handle_;
};

TEST_F(SessionTask, HoldDictationFromPressToSavedText) {
  start();
  run([&]() -> Task<void> {
    EXPECT_TRUE(handle_->idle.get());
    send(input::ShortcutDown{false});
    auto engine = co_await next(engine_->starts_rx);
    EXPECT_EQ(engine->language, "mn-MN");
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true");
    EXPECT_TRUE(co_await handle_->idle.changed());
    EXPECT_FALSE(handle_->idle.get());

    {
      // Shows nothing in the UI, but the engine named here is the one in the saved dictation.
      const speech::SessionEvent event = ev::Engine{speech::EngineName::google_cloud, std::nullopt};
      co_await send_event(engine->events, event);
    }
    {
      const speech::SessionEvent event = ev::AudioStart{};
      co_await send_event(engine->events, event);
    }
    co_await expect_ui(R"(overlay {"view":"listening","text":""})");
    {
      const speech::SessionEvent event = ev::Level{0.5f};
      co_await send_event(engine->events, event);
    }
    co_await expect_ui("level 0.5");
    // The two spaces come out as one, in the overlay as in the inserted text.
    const std::string said = "сайн  байна";
    {
      const speech::SessionEvent event = ev::Final{said, std::nullopt};
      co_await send_event(engine->events, event);
    }
    co_await expect_ui(R"(overlay {"view":"listening","text":"Сайн байна"})");

    // The session reads the clock itself, so the clock has to move before the end is sent;
    // 1,002,500 less 1,000,000 gives the 2500 ms saved below.
    now_ms_ += 2500;
    send(input::ShortcutUp{false});
    co_await expect_ui(R"(overlay {"view":"finalizing"})");
    EXPECT_EQ(co_await next(engine->control), speech::EngineControl::stop);

    {
      const speech::SessionEvent event = ev::End{};
      co_await send_event(engine->events, event);
    }
    // Escape is released twice, once when the engine ends and again when the insertion has
    // finished.
    co_await expect_ui("escape false", "escape false", R"(overlay {"view":"done"})");
    EXPECT_EQ(injector_->texts(), std::vector<std::string>(1, "paste:Сайн байна."));
    DictationDone done = co_await next(*done_rx_);
    const DictationDone want{"Сайн байна.", "mn-MN", 2, 2500, speech::EngineName::google_cloud, std::nullopt};
    EXPECT_EQ(done, want);

    // 600 ms is the result view of a success; the armed maximum-length timer has another length
    // and is left alone.
    const int fired = co_await timers_.fire_when_armed(600ms);
    EXPECT_EQ(fired, 1);
    co_await expect_ui("overlay null");
    EXPECT_TRUE(co_await handle_->idle.changed());
    EXPECT_TRUE(handle_->idle.get());
  });
}

TEST_F(SessionTask, PressDuringASlowStartWaitsItsTurn) {
  // While start() is held the session handles no further input, so the release of the shortcut
  // waits behind the press and takes effect once the engine is there.
  auto [release, hold] = runtime::oneshot<bool>();
  engine_->hold_start.emplace(std::move(hold));
  start();
  run([&]() -> Task<void> {
    send(input::ShortcutDown{false});
    send(input::ShortcutUp{false});
    co_await runtime::sleep(20ms);
    EXPECT_FALSE(ui_->rx.try_recv()) << "the overlay waits for the engine";
    release.send(true);
    auto engine = co_await next(engine_->starts_rx);
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true", R"(overlay {"view":"finalizing"})");
    EXPECT_EQ(co_await next(engine->control), speech::EngineControl::stop);
  });
}

TEST_F(SessionTask, NoControlChannelShowsEngineUnavailable) {
  // start() then gives nullopt, which ends the take before any engine event; the error view stays
  // for 3500 ms, not the 600 of a success.
  engine_->unavailable = true;
  start();
  run([&]() -> Task<void> {
    send(input::ShortcutDown{false});
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true", "escape false",
                       R"(overlay {"view":"error","code":"engine-unavailable"})");
    const int fired = co_await timers_.fire_when_armed(3500ms);
    EXPECT_EQ(fired, 1);
    co_await expect_ui("overlay null");
  });
}

TEST_F(SessionTask, ConfigureBetweenPressAndReleaseAppliesToTheRelease) {
  start();
  run([&]() -> Task<void> {
    send(input::ShortcutDown{true});
    auto engine = co_await next(engine_->starts_rx);
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true");
    // The new settings hold for the take under way: toggle changes how the shortcut ends it, and
    // the new language reaches the AI panel though the engine was started under the old one.
    SessionConfig toggle = kConfig;
    toggle.toggle = true;
    toggle.language = "en-US";
    handle_->sender.send(SessionMsg{Configure{toggle}});
    send(input::ShortcutUp{true});    // toggle mode: a release stops nothing
    send(input::ShortcutDown{true});  // the second press does
    co_await expect_ui(R"(overlay {"view":"finalizing"})");
    EXPECT_EQ(co_await next(engine->control), speech::EngineControl::stop);
    {
      const speech::SessionEvent event = final_text("тийм");
      co_await send_event(engine->events, event);
    }
    {
      const speech::SessionEvent event = ev::End{};
      co_await send_event(engine->events, event);
    }
    // No Engine event was sent, so the draft names google-direct.
    co_await expect_ui("escape false", "overlay null", "ai panel Тийм. 1 en-US google-direct");
  });
}

// An engine that drops its stream without `end` must not strand the session.
TEST_F(SessionTask, StreamClosedWithoutEndStillEndsTheDictation) {
  start();
  run([&]() -> Task<void> {
    send(input::ShortcutDown{false});
    auto engine = co_await next(engine_->starts_rx);
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true");
    {
      const speech::SessionEvent event = final_text("нэг");
      co_await send_event(engine->events, event);
    }
    co_await expect_ui(R"(overlay {"view":"listening","text":"Нэг"})");
    send(input::Cancel{});
    co_await expect_ui("overlay null", "escape false");
    EXPECT_EQ(co_await next(engine->control), speech::EngineControl::cancel);
    // The loop below is needed because the first changed() can answer for the bump of the press,
    // with idle still false.
    engine.reset();  // the engine goes away without a word
    while (!handle_->idle.get()) co_await handle_->idle.changed();
    send(input::ShortcutDown{false});
    auto second = co_await next(engine_->starts_rx);
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true");

    // An engine that sent its end and closes later ends the dictation once.
    {
      const speech::SessionEvent event = final_text("хоёр");
      co_await send_event(second->events, event);
    }
    co_await expect_ui(R"(overlay {"view":"listening","text":"Хоёр"})");
    send(input::ShortcutUp{false});
    co_await expect_ui(R"(overlay {"view":"finalizing"})");
    {
      const speech::SessionEvent event = ev::End{};
      co_await send_event(second->events, event);
    }
    co_await expect_ui("escape false", "escape false", R"(overlay {"view":"done"})");
    // This close belongs to a take that has already ended; counted as an end, it would break off
    // the third one before it could listen.
    second.reset();
    send(input::ShortcutDown{false});
    auto third = co_await next(engine_->starts_rx);
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true");
    {
      const speech::SessionEvent event = ev::AudioStart{};
      co_await send_event(third->events, event);
    }
    co_await expect_ui(R"(overlay {"view":"listening","text":""})");
  });
}

TEST_F(SessionTask, FailedInjectionIsBlockedAndStillSaved) {
  // A throw from the injector is treated like a blocked insertion: the overlay shows the error and
  // the text is saved all the same.
  injector_->fail = true;
  config_.type_directly = true;
  start();
  run([&]() -> Task<void> {
    send(input::ShortcutDown{false});
    auto engine = co_await next(engine_->starts_rx);
    {
      const speech::SessionEvent event = final_text("гурав");
      co_await send_event(engine->events, event);
    }
    {
      const speech::SessionEvent event = ev::End{};
      co_await send_event(engine->events, event);
    }
    co_await expect_ui(R"(overlay {"view":"starting"})", "escape true",
                       R"(overlay {"view":"listening","text":"Гурав"})", "escape false", "escape false",
                       R"(overlay {"view":"error","code":"inject-blocked"})");
    DictationDone done = co_await next(*done_rx_);
    EXPECT_EQ(done.text, "Гурав.");
    EXPECT_EQ(done.engine, speech::EngineName::google_direct);
  });
}

TEST_F(SessionTask, RefusedStartIsBusyForTheErrorView) {
  // The gate refuses before the engine is asked, hence the empty starts_rx at the end.
  signed_in_ = false;
  start();
  run([&]() -> Task<void> {
    send(input::ShortcutDown{false});
    co_await expect_ui("escape false", R"(overlay {"view":"error","code":"signed-out"})");
    EXPECT_TRUE(co_await handle_->idle.changed());
    EXPECT_FALSE(handle_->idle.get());
    const int fired = co_await timers_.fire_when_armed(3500ms);
    EXPECT_EQ(fired, 1);
    co_await expect_ui("overlay null");
    EXPECT_TRUE(co_await handle_->idle.changed());
    EXPECT_TRUE(handle_->idle.get());
    EXPECT_FALSE(engine_->starts_rx.try_recv());
  });
}

TEST(SessionParts, GateAndClock) {
  bool in = false;
  // The gate asks the function again at each call, so a later sign-in counts.
  StartGate gate = signed_in_gate([&] { return in; });
  EXPECT_EQ(gate(), "signed-out");
  in = true;
  EXPECT_EQ(gate(), std::nullopt);
  auto clock = std::make_shared<runtime::ManualClock>(-5);
  WallClock wall = wall_clock(clock);
  // A time before zero becomes 0 instead of wrapping round to a huge unsigned number.
  EXPECT_EQ(wall(), 0u);
  clock->set_ms(1234);
  EXPECT_EQ(wall(), 1234u);
}

}  // namespace
}  // namespace tv::session
