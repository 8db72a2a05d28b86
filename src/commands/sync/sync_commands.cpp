#include "commands/sync/sync_commands.hpp"

#include "api/client.hpp"
#include "desktop/command_binder.hpp"
#include "sync/cloud_history.hpp"

namespace tv::commands::sync {

json::Json sync_status(const tv::sync::SyncState& sync) { return tv::sync::sync_status_json(sync.status.get()); }

runtime::Task<std::expected<json::Json, std::string>> cloud_history_set(state::Local& local,
                                                                        tv::sync::SyncState& sync,
                                                                        const api::ApiClient& api,
                                                                        tv::auth::AuthManager& auth, bool on) {
  json::Json body = json::Json::object();
  body["settings"] = json::Json::object();
  body["settings"]["cloudHistory"] = on;
  auto request = api::json_request("PATCH", api.url("/users/me"), body);
  auto sent = co_await auth.send_authorised(std::move(request));
  if (!sent) co_return std::unexpected(desktop::refusal_text(sent.error()));
  if (!*sent) co_return std::unexpected(desktop::refusal_text(sent->error()));

  auto applied = co_await tv::sync::set_cloud_history_local(local.db, on, *local.clock);
  if (!applied) co_return std::unexpected(desktop::refusal_text(applied.error()));

  (void)co_await auth.fetch_account();
  sync.wake.notify();
  co_return tv::auth::auth_status_json(auth.auth_snapshot());
}

std::expected<void, std::string> register_sync_commands(desktop::CommandRouter& router, SyncParts parts) {
  auto required = desktop::require_parts("sync", parts.members());
  if (!required) return required;
  desktop::bind_now(router, "sync_status", [sync = parts.sync] { return sync_status(*sync); });
  desktop::bind_task(router, "cloud_history_set", {"on"}, [parts](bool on) {
    return cloud_history_set(*parts.local, *parts.sync, *parts.api, *parts.auth, on);
  });
  return {};
}

}  // namespace tv::commands::sync
