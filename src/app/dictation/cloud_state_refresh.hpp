#pragma once
// The cloud speech record kept in step with the account.
#include "auth/snapshot.hpp"
#include "events/emitter.hpp"
#include "runtime/runtime.hpp"
#include "runtime/watch.hpp"
#include "speech/hybrid/cloud_state_refresh.hpp"

#include <memory>

namespace tv::app::dictation {

// For the life of the program; the pages hear "usage://changed" after each
// signed-in pass.
void spawn_cloud_state_refresh(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                               std::shared_ptr<speech::hybrid::CloudSpeechState> state,
                               std::shared_ptr<events::Emitter> events);

}  // namespace tv::app::dictation
