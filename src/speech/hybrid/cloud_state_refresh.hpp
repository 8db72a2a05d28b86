#pragma once
// Keeps the account's part of the cloud speech record in step with the auth
// state.

#include "auth/snapshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"

#include <functional>
#include <memory>

namespace tv::speech::hybrid {

// One pass over a snapshot: the account's streaming status, whether the user
// is signed in and online, and a remembered refusal forgotten once they are.
// Never touches the failure count or the cool-down.
void apply_auth_snapshot(CloudSpeechState& state, const auth::AuthSnapshot& snapshot);

// A pass at once and after every publication of the auth state (also one
// that changed nothing), until its publisher is gone. `state` may be null
// (nothing registered: only the event goes out). `usage_changed` tells the
// pages after every pass that sees a signed-in user; it cannot fail.
runtime::Task<void> run_cloud_state_refresh(runtime::WatchReceiver<auth::AuthSnapshot> auth,
                                            std::shared_ptr<CloudSpeechState> state,
                                            std::function<void()> usage_changed);

// run_cloud_state_refresh for the life of the program.
void spawn_cloud_state_refresh(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                               std::shared_ptr<CloudSpeechState> state, std::function<void()> usage_changed);

}  // namespace tv::speech::hybrid
