#include "speech/direct/engine.hpp"

#include "runtime/runtime.hpp"
#include "speech/direct/recognize_take.hpp"
#include "speech/direct/recognizer.hpp"
#include "speech/level_report.hpp"
#include "speech/send_events.hpp"
#include "speech/ticker.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

namespace tv::speech::direct {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

runtime::Task<void> run_direct_session(std::shared_ptr<Recognizer> recognizer,
                                       std::chrono::milliseconds no_audio_timeout, mic::MicOpener mic,
                                       std::shared_ptr<const runtime::Clock> clock, std::string language,
                                       ControlReceiver control, EventSender events) {
  mic::MicResult capture = co_await mic();
  if (!capture) {
    co_await send_error(events, capture.error());
    co_await send_end(events);
    co_return;
  }
  SpeechLevelState level{.started_at = clock->now(),
                         .no_audio_timeout = no_audio_timeout,
                         .audio_started = false,
                         .last_speaking = std::nullopt};
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  Ticker tick(executor, level_tick);
  bool recognise = false;
  for (bool capturing = true; capturing;) {
    runtime::Task<std::optional<EngineControl>> next_control = control.recv();
    runtime::Task<void> next_tick = tick.wait();
    std::variant<std::optional<EngineControl>, std::monostate> next = co_await (std::move(next_control) ||
                                                                                std::move(next_tick));
    if (next.index() == 0) {
      // A closed control channel counts as Cancel.
      recognise = std::get<0>(next) == EngineControl::stop;
      capturing = false;
      continue;
    }
    const MicReading reading = capture->shared().reading();
    const std::optional<SpeechErrorKind> kind = co_await report_level(level, reading, *clock, events);
    if (kind) {
      co_await send_error(events, *kind);
      capturing = false;
    }
  }
  const mic::Take take = co_await std::move(*capture).stop();
  if (recognise) {
    const std::optional<SpeechErrorKind> kind = co_await recognize_take(take.samples, take.rate,
                                                                        std::move(recognizer), language, events);
    if (kind) co_await send_error(events, *kind);
  }
  co_await send_end(events);
}

}  // namespace

DirectEngine::DirectEngine(std::shared_ptr<const DirectConfig> config, mic::MicOpener mic,
                           runtime::Executor executor, std::shared_ptr<const runtime::Clock> clock)
    : config_(std::move(config)), mic_(std::move(mic)), executor_(std::move(executor)), clock_(std::move(clock)) {}

runtime::Task<std::optional<ControlSender>> DirectEngine::start(std::string language, EventSender events) {
  std::pair<ControlSender, ControlReceiver> control = runtime::unbounded_channel<EngineControl>();
  // Built now, so this take uses the remote overrides valid at its start.
  std::shared_ptr<Recognizer> recognizer = std::make_shared<DirectRecognizer>(*config_);
  runtime::spawn(executor_,
                 run_direct_session(std::move(recognizer), config_->no_audio_timeout, mic_, clock_,
                                    std::move(language), std::move(control.second), std::move(events)),
                 "direct speech session");
  co_return std::move(control.first);
}

}  // namespace tv::speech::direct
