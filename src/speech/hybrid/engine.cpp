#include "speech/hybrid/engine.hpp"

#include "runtime/runtime.hpp"
#include "speech/hybrid/eligibility.hpp"
#include "speech/hybrid/session.hpp"

namespace tv::speech::hybrid {

HybridEngine::HybridEngine(HybridParts setup, runtime::Executor executor,
                           std::shared_ptr<const runtime::Clock> clock)
    : setup_(std::make_shared<const HybridParts>(std::move(setup))),
      executor_(std::move(executor)),
      clock_(std::move(clock)) {}

runtime::Task<std::optional<ControlSender>> HybridEngine::start(std::string language, EventSender events) {
  std::pair<ControlSender, ControlReceiver> control = runtime::unbounded_channel<EngineControl>();
  std::optional<std::string> token;
  std::optional<CloudFailure> fallback;
  if (stream_allowed(setup_->stream_url.has_value(), setup_->state->snapshot(), language, clock_->now())) {
    // Only read, never refreshed here: a miss starts a refresh in the
    // background, so a later dictation may find one.
    token = setup_->cloud->cached_token();
    if (!token) fallback = CloudFailure::unauthorized;
  }
  const auto connect_deadline = clock_->now() + setup_->durations.connect;
  std::optional<cloud::CloudStream> stream;
  if (token) {
    stream = cloud::spawn_cloud_stream(executor_,
                                       {.url = *setup_->stream_url,
                                        .token = std::move(*token),
                                        .user_agent = setup_->user_agent,
                                        .installation_id = setup_->installation_id,
                                        .language = language},
                                       setup_->stream_options);
  }
  runtime::spawn(executor_,
                 run_hybrid_session(setup_, clock_, std::move(language), std::move(events),
                                    std::move(control.second), std::move(stream), fallback, connect_deadline),
                 "hybrid speech session");
  co_return std::move(control.first);
}

}  // namespace tv::speech::hybrid
