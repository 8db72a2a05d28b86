/*
 * Starts the cloud speech refresh as a background task, with a callback that emits usage_changed
 * through the shared emitter.
 */
#include "app/dictation/cloud_state_refresh.hpp"

#include "config/events.hpp"

namespace tv::app::dictation {

void spawn_cloud_state_refresh(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                               std::shared_ptr<speech::hybrid::CloudSpeechState> state,
                               std::shared_ptr<events::Emitter> events) {
  auto usage_changed = [events = std::move(events)] { events->emit(config::events::usage_changed, nullptr); };
  // The arguments are moved in because the task outlives this call; the callback's share keeps the
  // emitter alive with it.
  runtime::spawn(executor,
                 speech::hybrid::run_cloud_state_refresh(std::move(auth), std::move(state),
                                                         std::move(usage_changed)),
                 "cloud state refresh");
}

}  // namespace tv::app::dictation
