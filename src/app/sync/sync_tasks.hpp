#pragma once
// The cloud-history sync's background tasks as set-up starts them.

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "events/emitter.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"
#include "sync/sync_state.hpp"

#include <memory>

namespace tv::app::sync {

// In this order: the bridge that wakes the worker on every change of the
// auth state, the worker over the store, and the emitter of "sync://status"
// and "history://changed". Each task keeps what it uses alive; each watch
// receiver is made when its task is started.
void spawn_sync_tasks(const runtime::Executor& executor, std::shared_ptr<state::Local> local,
                      std::shared_ptr<tv::sync::SyncState> sync, std::shared_ptr<const api::ApiClient> api,
                      std::shared_ptr<auth::AuthManager> auth, std::shared_ptr<events::Emitter> events);

}  // namespace tv::app::sync
