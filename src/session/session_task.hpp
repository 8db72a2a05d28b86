#pragma once
// The long-lived task that owns the dictation session: it steps every input
// through session_step and carries out the effects against the engine, the
// injector, the UI port, the finish task and its own timers.

#include "injector/injector.hpp"
#include "runtime/channel.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "runtime/watch.hpp"
#include "session/types.hpp"
#include "speech/engine.hpp"
#include "ui/ui_port.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tv::session {

// Asked before every input: an error code refuses a start ("signed-out").
using StartGate = std::function<std::optional<std::string>()>;
// Wall-clock milliseconds since the UNIX epoch.
using WallClock = std::function<std::uint64_t()>;
// How a session timer waits; the runtime's timer unless a test brings its own.
using TimerSleep = std::function<runtime::Task<void>(std::chrono::milliseconds)>;

struct SessionParts {
  SessionConfig config;
  std::shared_ptr<speech::SpeechEngine> engine;
  std::shared_ptr<injector::Injector> injector;
  std::shared_ptr<ui::UiPort> ui;
  StartGate gate;
  WallClock clock;
  // Takes each finished dictation, on the session's task and before the
  // session reports idle again.
  std::function<void(DictationDone)> done;
  runtime::BlockingPool* blocking = nullptr;  // where injections run
  TimerSleep sleep = runtime::sleep;
};

struct SessionHandle {
  runtime::UnboundedSender<SessionMsg> sender;
  runtime::WatchReceiver<bool> idle;  // true while the session is idle
  runtime::WatchReceiver<DictationProgress> progress;
};

// Starts the session task on `executor`; it runs for the life of the program.
SessionHandle spawn_session(const runtime::Executor& executor, SessionParts parts);

// The real gate: "signed-out" unless someone is signed in (offline passes).
StartGate signed_in_gate(std::function<bool()> signed_in);

// The clock's wall time; 0 before the epoch.
WallClock wall_clock(std::shared_ptr<const runtime::Clock> clock);

}  // namespace tv::session
