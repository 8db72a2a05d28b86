#pragma once
// The pages' sync commands: "sync_status" and "cloud_history_set".

#include "api/client.hpp"
#include "auth/auth_manager.hpp"
#include "desktop/command_router.hpp"
#include "state/local.hpp"
#include "sync/sync_state.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <memory>
#include <string>

namespace tv::commands::sync {

// The current sync status as JSON.
json::Json sync_status(const tv::sync::SyncState& sync);

// Tells the service first, then brings the local history in line, fetches
// the account again (its failure is ignored) and wakes the sync worker.
// Resolves with the auth status JSON; rejects with the AuthError, ApiError
// or DbError text of the step that failed (no later step runs).
runtime::Task<std::expected<json::Json, std::string>> cloud_history_set(state::Local& local,
                                                                        tv::sync::SyncState& sync,
                                                                        const api::ApiClient& api,
                                                                        tv::auth::AuthManager& auth, bool on);

struct SyncParts {
  std::shared_ptr<state::Local> local;
  std::shared_ptr<tv::sync::SyncState> sync;
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<tv::auth::AuthManager> auth;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<SyncParts>({{"local", local}, {"sync", sync}, {"api", api}, {"auth", auth}});
  }
};

// "sync_status" (now) and "cloud_history_set" (task).
std::expected<void, std::string> register_sync_commands(desktop::CommandRouter& router, SyncParts parts);

}  // namespace tv::commands::sync
