#include "speech/hybrid/session.hpp"

#include "log/log.hpp"
#include "runtime/race.hpp"
#include "runtime/time.hpp"
#include "speech/direct/recognize_take.hpp"
#include "speech/level_report.hpp"
#include "speech/mic/audio_math.hpp"
#include "speech/mic/resample.hpp"
#include "speech/send_events.hpp"
#include "speech/ticker.hpp"
#include "util/unicode.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

namespace tv::speech::hybrid {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

const tv::log::Target logger{"taviren_voice_lib::speech::hybrid"};

// see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits

runtime::Task<void> send_engine(const EventSender& events, EngineName engine,
                                std::optional<CloudFailure> fallback) {
  SessionEvent used = event::Engine{engine, fallback};
  co_await send_event(events, std::move(used));
}

enum class Phase { connecting, streaming, abandoned };

// The stream of one dictation and what the failure policy needs.
class HybridAttempt {
 public:
  HybridAttempt(const HybridParts& setup, const runtime::Clock& clock, const EventSender& events,
                std::optional<cloud::CloudStream> stream, std::optional<CloudFailure> fallback,
                runtime::Instant connect_deadline)
      : setup_(setup),
        clock_(clock),
        events_(events),
        stream_(std::move(stream)),
        phase_(stream_ ? Phase::connecting : Phase::abandoned),
        connect_deadline_(connect_deadline),
        fallback_reason_(fallback) {}

  Phase phase() const { return phase_; }
  runtime::Instant connect_deadline() const { return connect_deadline_; }
  std::optional<CloudFailure> fallback_reason() const { return fallback_reason_; }
  cloud::CloudStream& stream() { return *stream_; }

  // Gives the stream up without counting a failure; its task then cancels it.
  void drop() {
    stream_.reset();
    phase_ = Phase::abandoned;
  }

  void forward_audio(std::vector<int16_t> samples) {
    if (!samples.empty() && stream_) stream_->audio.send(cloud::AudioSamples{std::move(samples)});
  }

  void finish_audio() {
    if (stream_) stream_->audio.send(cloud::AudioFinish{});
  }

  // One event of the stream, or its end (none).
  runtime::Task<void> handle(std::optional<cloud::CloudEvent> event) {
    if (!event || std::holds_alternative<cloud::cloud_event::End>(*event)) {
      co_await record_failure(broken_reason());
    } else if (std::holds_alternative<cloud::cloud_event::Ready>(*event)) {
      if (phase_ == Phase::connecting) phase_ = Phase::streaming;
    } else if (auto* partial = std::get_if<cloud::cloud_event::Partial>(&*event)) {
      co_await show(std::move(partial->text));
    } else if (auto* final = std::get_if<cloud::cloud_event::Final>(&*event)) {
      co_await show(std::move(final->text));  // while capturing a final is only a preview
    } else {
      co_await record_failure(std::get<cloud::cloud_event::Failed>(*event).reason);
    }
  }

  // "interrupted" once the service was ready, "connect" before.
  CloudFailure broken_reason() const {
    return phase_ == Phase::streaming ? CloudFailure::interrupted : CloudFailure::connect;
  }

  runtime::Task<void> record_failure(CloudFailure reason) {
    drop();
    fallback_reason_ = reason;
    logger.debug("cloud speech given up for this dictation", tv::log::kv("reason", cloud_failure_text(reason)));
    bool usage_changed = false;
    {
      std::lock_guard lock(setup_.state->mutex);
      CloudSpeechRecord& record = setup_.state->record;
      switch (reason) {
        case CloudFailure::upstream:
        case CloudFailure::connect:
        case CloudFailure::interrupted:
          if (++record.failures >= 3) {
            record.failures = 0;
            record.cooldown_until = clock_.now() + setup_.durations.cooldown;
            logger.info("cloud speech keeps failing; using direct recognition for now");
          }
          break;
        case CloudFailure::disabled:
          record.sticky_reason = CloudFailure::disabled;
          usage_changed = true;
          break;
        default: break;
      }
    }
    if (usage_changed) setup_.cloud->usage_changed();
    co_await clear_preview();
  }

  runtime::Task<void> clear_preview() {
    if (!preview_shown_) co_return;
    preview_shown_ = false;
    SessionEvent cleared = event::Partial{""};
    co_await send_event(events_, std::move(cleared));
  }

 private:
  runtime::Task<void> show(std::string text) {
    preview_shown_ = !text.empty();
    SessionEvent preview = event::Partial{std::move(text)};
    co_await send_event(events_, std::move(preview));
  }

  const HybridParts& setup_;
  const runtime::Clock& clock_;
  const EventSender& events_;
  std::optional<cloud::CloudStream> stream_;
  Phase phase_;
  runtime::Instant connect_deadline_;
  bool preview_shown_ = false;
  std::optional<CloudFailure> fallback_reason_;
};

std::chrono::milliseconds until(runtime::Instant deadline, const runtime::Clock& clock) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock.now());
  return std::max(left, std::chrono::milliseconds(0));
}

// Reads the stream's events out until its End or its end.
runtime::Task<void> read_out(cloud::CloudStream& stream) {
  for (;;) {
    std::optional<cloud::CloudEvent> event = co_await cloud::next_cloud_event(stream);
    if (!event || std::holds_alternative<cloud::cloud_event::End>(*event)) co_return;
  }
}

// The stream delivered the dictation's text.
runtime::Task<void> deliver_cloud_result(HybridAttempt& attempt, const HybridParts& setup,
                                         const EventSender& events, std::string text) {
  if (!util::trim_white_space(text).empty()) {
    SessionEvent final_text = event::Final{.text = std::move(text), .confidence = {}};
    co_await send_event(events, std::move(final_text));
  } else {
    co_await attempt.clear_preview();
  }
  {
    std::lock_guard lock(setup.state->mutex);
    setup.state->record.failures = 0;
    setup.state->record.cooldown_until.reset();
  }
  co_await send_engine(events, EngineName::google_cloud, std::nullopt);
  co_await send_end(events);
  // The service sees the stream end normally, but the wait is bounded.
  runtime::Task<void> reading = read_out(attempt.stream());
  co_await runtime::with_timeout(setup.durations.drain, std::move(reading));
  attempt.drop();
  setup.cloud->usage_changed();
}

// After Stop, with the stream still up: its first Final is the result. The
// deadline is recomputed before every wait, as "ready" may move the phase.
runtime::Task<std::optional<std::string>> await_cloud_final(HybridAttempt& attempt, const HybridParts& setup,
                                                            const runtime::Clock& clock) {
  const runtime::Instant stop_deadline = clock.now() + setup.durations.final_wait;
  while (attempt.phase() != Phase::abandoned) {
    const runtime::Instant deadline = attempt.phase() == Phase::streaming ? stop_deadline
                                                                          : attempt.connect_deadline();
    runtime::Task<std::optional<cloud::CloudEvent>> next = cloud::next_cloud_event(attempt.stream());
    std::optional<std::optional<cloud::CloudEvent>> event = co_await runtime::with_timeout(until(deadline, clock),
                                                                                           std::move(next));
    if (!event) {
      co_await attempt.record_failure(attempt.broken_reason());
    } else if (*event && std::holds_alternative<cloud::cloud_event::Final>(**event)) {
      co_return std::move(std::get<cloud::cloud_event::Final>(**event).text);
    } else {
      co_await attempt.handle(std::move(*event));
    }
  }
  co_return std::nullopt;
}

// What ended the capture loop.
enum class Ending { stop, cancel, failed };

}  // namespace

runtime::Task<void> run_hybrid_session(std::shared_ptr<const HybridParts> setup,
                                       std::shared_ptr<const runtime::Clock> clock, std::string language,
                                       EventSender events, ControlReceiver control,
                                       std::optional<cloud::CloudStream> stream,
                                       std::optional<CloudFailure> fallback, runtime::Instant connect_deadline) {
  HybridAttempt attempt(*setup, *clock, events, std::move(stream), fallback, connect_deadline);
  mic::MicResult capture = co_await setup->mic();
  if (!capture) {
    attempt.drop();
    co_await send_error(events, capture.error());
    co_await send_end(events);
    co_return;
  }
  SpeechLevelState level{.started_at = clock->now(),
                         .no_audio_timeout = setup->durations.no_audio,
                         .audio_started = false,
                         .last_speaking = std::nullopt};
  mic::ResampleState resample{.rate = capture->shared().sample_rate.load(), .produced = 0};
  const runtime::Executor executor = co_await boost::asio::this_coro::executor;
  Ticker tick(executor, level_tick);

  Ending ending = Ending::stop;
  for (bool capturing = true; capturing;) {
    std::optional<std::optional<EngineControl>> message;
    bool ticked = false;
    if (attempt.phase() == Phase::abandoned) {
      runtime::Task<std::optional<EngineControl>> next_control = control.recv();
      runtime::Task<void> next_tick = tick.wait();
      std::variant<std::optional<EngineControl>, std::monostate> next = co_await (std::move(next_control) ||
                                                                                  std::move(next_tick));
      if (next.index() == 0) message.emplace(std::get<0>(next));
      ticked = next.index() == 1;
    } else {
      runtime::Task<std::optional<EngineControl>> next_control = control.recv();
      runtime::Task<void> next_tick = tick.wait();
      runtime::Task<std::optional<cloud::CloudEvent>> next_event = cloud::next_cloud_event(attempt.stream());
      std::variant<std::optional<EngineControl>, std::monostate, std::optional<cloud::CloudEvent>> next =
          co_await runtime::race(std::move(next_control), std::move(next_tick), std::move(next_event));
      if (next.index() == 2) {
        co_await attempt.handle(std::move(std::get<2>(next)));
        continue;
      }
      if (next.index() == 0) message.emplace(std::get<0>(next));
      ticked = next.index() == 1;
    }
    if (message) {
      // Cancel, or every control sender gone, counts as cancel.
      ending = *message == EngineControl::stop ? Ending::stop : Ending::cancel;
      capturing = false;
      continue;
    }
    if (!ticked) continue;
    const MicReading reading = capture->shared().reading();
    const std::optional<SpeechErrorKind> kind = co_await report_level(level, reading, *clock, events);
    if (kind) {
      co_await send_error(events, *kind);
      ending = Ending::failed;
      capturing = false;
    } else if (attempt.phase() == Phase::connecting && clock->now() >= attempt.connect_deadline()) {
      co_await attempt.record_failure(CloudFailure::connect);
    } else if (attempt.phase() != Phase::abandoned) {
      // Audio flows into the stream's channel from the first tick; its task
      // holds it until "ready".
      std::vector<int16_t> fresh;
      {
        mic::CaptureShared& shared = capture->shared();
        std::lock_guard lock(shared.mutex);
        fresh = mic::convert_16k(resample, shared.samples);
      }
      attempt.forward_audio(std::move(fresh));
    }
  }

  const mic::Take take = co_await std::move(*capture).stop();
  if (ending != Ending::stop) {
    // Nothing recorded, no engine event: the dictation simply ends.
    attempt.drop();
    co_await send_end(events);
    co_return;
  }
  if (mic::is_silent(take.samples)) {
    // Nothing to stream, and not a failure; a preview the stream showed
    // cannot belong to this take.
    attempt.drop();
    co_await attempt.clear_preview();
  }
  if (attempt.phase() != Phase::abandoned) {
    std::vector<int16_t> rest = mic::resample_to_16k(resample, take.samples);
    attempt.forward_audio(std::move(rest));
    attempt.finish_audio();
    std::optional<std::string> text = co_await await_cloud_final(attempt, *setup, *clock);
    if (text) {
      co_await deliver_cloud_result(attempt, *setup, events, std::move(*text));
      co_return;
    }
  }
  std::shared_ptr<Recognizer> recognizer = setup->recognizers();
  const std::optional<SpeechErrorKind> kind =
      co_await direct::recognize_take(take.samples, take.rate, std::move(recognizer), language, events);
  if (kind) co_await send_error(events, *kind);
  co_await send_engine(events, EngineName::google_direct, attempt.fallback_reason());
  co_await send_end(events);
}

}  // namespace tv::speech::hybrid
