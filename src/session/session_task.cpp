#include "session/session_task.hpp"

#include "injector/inject_job.hpp"
#include "log/log.hpp"
#include "session/step.hpp"
#include "util/overloaded.hpp"

#include <deque>

namespace tv::session {
namespace {

using MsgSender = runtime::UnboundedSender<SessionMsg>;

const tv::log::Target logger{"taviren_voice_lib::session"};

void send_input(const MsgSender& self, SessionInput input) { self.send(SessionMsg{std::move(input)}); }

runtime::Task<void> run_session_timer(TimerSleep sleep, std::uint64_t ms, std::uint64_t id, TimerKind kind,
                                      MsgSender self) {
  co_await sleep(std::chrono::milliseconds(ms));
  send_input(self, input::Timer{id, kind});
}

// Engine events in order until the engine drops its sender. An engine that
// goes away without its `end` would leave the session waiting for ever, so
// one `end` is delivered in its place.
runtime::Task<void> forward_engine_events(speech::EventReceiver events, std::shared_ptr<ui::UiPort> ui,
                                          MsgSender self) {
  bool ended = false;
  while (auto event = co_await events.recv()) {
    if (const auto* level = std::get_if<speech::event::Level>(&*event)) {
      ui->level(level->value);
      continue;
    }
    ended = ended || std::holds_alternative<speech::event::End>(*event);
    send_input(self, input::Speech{std::move(*event)});
  }
  if (!ended) {
    logger.warn("the engine's events ended without an end");
    send_input(self, input::Speech{speech::event::End{}});
  }
}

runtime::Task<void> run_inject_task(std::shared_ptr<injector::Injector> injector, runtime::BlockingPool& pool,
                                    std::string text, bool type_directly, MsgSender self) {
  const injector::InjectOutcome outcome = co_await injector::inject_on_pool(pool, std::move(injector),
                                                                            std::move(text), type_directly);
  send_input(self, input::Injected{outcome});
}

class Session {
 public:
  Session(SessionParts parts, MsgSender self, runtime::Watch<bool> idle, runtime::Watch<DictationProgress> progress)
      : parts_(std::move(parts)), self_(std::move(self)), idle_(std::move(idle)), progress_(std::move(progress)) {
    core_.config = parts_.config;
  }

  runtime::Task<void> run(runtime::Receiver<SessionMsg> messages) {
    while (auto message = co_await messages.recv()) {
      if (auto* configure = std::get_if<Configure>(&*message)) {
        core_.config = configure->config;
        continue;
      }
      pending_.push_back(std::move(std::get<SessionInput>(*message)));
      while (!pending_.empty()) {
        SessionInput input = std::move(pending_.front());
        pending_.pop_front();
        co_await step(input);
      }
      idle_.publish_if_changed(core_.state == SessionState::idle);
      progress_.publish_if_changed(dictation_progress(core_));
    }
  }

 private:
  runtime::Task<void> step(const SessionInput& input) {
    if (const auto* speech = std::get_if<input::Speech>(&input)) {
      if (const auto* engine = std::get_if<speech::event::Engine>(&speech->event)) {
        core_.engine_used = EngineUsed{engine->engine, engine->fallback};
        co_return;
      }
    }
    std::optional<std::string> refusal = parts_.gate ? parts_.gate() : std::nullopt;
    const std::uint64_t now = parts_.clock();
    std::vector<SessionEffect> effects = session_step(core_, input, refusal, now);
    for (SessionEffect& effect : effects) co_await execute(std::move(effect));
  }

  runtime::Task<void> execute(SessionEffect effect) {
    const runtime::Executor executor = co_await boost::asio::this_coro::executor;
    if (std::holds_alternative<effect::StartEngine>(effect)) {
      co_await start_engine(executor);
      co_return;
    }
    std::visit(util::Overloaded{
                   [](const effect::StartEngine&) {},
                   [&](const effect::StopEngine&) { control(speech::EngineControl::stop); },
                   [&](const effect::CancelEngine&) { control(speech::EngineControl::cancel); },
                   [&](effect::Inject& e) {
                     runtime::spawn(executor,
                                    run_inject_task(parts_.injector, *parts_.blocking, std::move(e.text),
                                                    core_.config.type_directly, self_),
                                    "inject");
                   },
                   [&](effect::OpenAiPanel& e) {
                     e.draft.language = core_.config.language;
                     e.draft.engine = core_.engine_used.engine;
                     e.draft.fallback = core_.engine_used.fallback;
                     parts_.ui->open_ai_panel(e.draft);
                   },
                   [&](effect::Done& e) {
                     parts_.done(DictationDone{.text = std::move(e.text),
                                               .language = core_.config.language,
                                               .words = e.words,
                                               .duration_ms = e.duration_ms,
                                               .engine = core_.engine_used.engine,
                                               .fallback = core_.engine_used.fallback});
                   },
                   [&](effect::ShowOverlay& e) { parts_.ui->set_overlay_state(std::move(e.view)); },
                   [&](const effect::HideOverlay&) { parts_.ui->set_overlay_state(std::nullopt); },
                   [&](const effect::SetEscapeCancel& e) { parts_.ui->set_escape_cancel(e.on); },
                   [&](const effect::StartTimer& e) {
                     runtime::spawn(executor, run_session_timer(parts_.sleep, e.ms, e.id, e.kind, self_),
                                    "session-timer");
                   },
               },
               effect);
  }

  // Nothing else is handled while the engine starts: later messages wait.
  runtime::Task<void> start_engine(const runtime::Executor& executor) {
    core_.engine_used = EngineUsed{};
    std::pair<speech::EventSender, speech::EventReceiver> events = speech::session_event_channel();
    std::optional<speech::ControlSender> started = co_await parts_.engine->start(core_.config.language,
                                                                                 std::move(events.first));
    if (!started) {
      pending_.push_back(input::EngineUnavailable{});
      co_return;
    }
    // Replacing the previous sender drops it, which a still-running engine reads as Cancel.
    control_ = std::move(*started);
    runtime::spawn(executor, forward_engine_events(std::move(events.second), parts_.ui, self_), "engine-events");
  }

  void control(speech::EngineControl message) {
    if (control_ && !control_->is_closed()) control_->send(message);
  }

  SessionParts parts_;
  MsgSender self_;
  runtime::Watch<bool> idle_;
  runtime::Watch<DictationProgress> progress_;
  SessionCore core_;
  std::deque<SessionInput> pending_;
  std::optional<speech::ControlSender> control_;
};

runtime::Task<void> run_session(SessionParts parts, MsgSender self, runtime::Receiver<SessionMsg> messages,
                                runtime::Watch<bool> idle, runtime::Watch<DictationProgress> progress) {
  Session session(std::move(parts), std::move(self), std::move(idle), std::move(progress));
  co_await session.run(std::move(messages));
}

}  // namespace

SessionHandle spawn_session(const runtime::Executor& executor, SessionParts parts) {
  auto [sender, receiver] = runtime::unbounded_channel<SessionMsg>();
  runtime::Watch<bool> idle(true);
  runtime::Watch<DictationProgress> progress;
  SessionHandle handle{sender, idle.subscribe(), progress.subscribe()};
  runtime::spawn(executor,
                 run_session(std::move(parts), sender, std::move(receiver), std::move(idle), std::move(progress)),
                 "session");
  return handle;
}

StartGate signed_in_gate(std::function<bool()> signed_in) {
  return [signed_in = std::move(signed_in)]() -> std::optional<std::string> {
    if (signed_in()) return std::nullopt;
    return "signed-out";
  };
}

WallClock wall_clock(std::shared_ptr<const runtime::Clock> clock) {
  return [clock = std::move(clock)]() -> std::uint64_t {
    const std::int64_t ms = clock->now_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  };
}

}  // namespace tv::session
