#include "speech/hybrid/cloud_state_refresh.hpp"

namespace tv::speech::hybrid {

void apply_auth_snapshot(CloudSpeechState& state, const auth::AuthSnapshot& snapshot) {
  const auto* signed_in = std::get_if<auth::SignedIn>(&snapshot);
  std::optional<api::CloudSttStatus> status;
  if (signed_in) status = signed_in->account.cloud_stt;
  const bool online = auth::is_signed_in_online(snapshot);
  std::lock_guard lock(state.mutex);
  if (online) state.record.sticky_reason.reset();
  state.record.status = std::move(status);
  state.record.signed_in_online = online;
}

runtime::Task<void> run_cloud_state_refresh(runtime::WatchReceiver<auth::AuthSnapshot> auth,
                                            std::shared_ptr<CloudSpeechState> state,
                                            std::function<void()> usage_changed) {
  for (;;) {
    const auth::AuthSnapshot snapshot = auth.get();
    if (state) apply_auth_snapshot(*state, snapshot);
    if (std::holds_alternative<auth::SignedIn>(snapshot) && usage_changed) usage_changed();
    // Publications made during a pass are seen as one.
    const bool published = co_await auth.changed();
    if (!published) co_return;
  }
}

void spawn_cloud_state_refresh(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                               std::shared_ptr<CloudSpeechState> state, std::function<void()> usage_changed) {
  runtime::spawn(executor, run_cloud_state_refresh(std::move(auth), std::move(state), std::move(usage_changed)),
                 "cloud state refresh");
}

}  // namespace tv::speech::hybrid
