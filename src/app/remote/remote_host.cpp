/*
 * Turns the account, the API client and the local store into the operations the remote task calls
 * back on. Synced settings go through the store's update, and a change they make goes on to the
 * dictation session and the pages. Requests go out through the auth manager, which supplies the
 * token. The two coroutines borrow their arguments by reference, and the closures in the host
 * object own what is borrowed.
 */
#include "app/remote/remote_host.hpp"

#include "config/events.hpp"
#include "log/log.hpp"
#include "remote/sync.hpp"
#include "state/settings_update.hpp"

namespace tv::app::remote {
namespace {

const log::Target logger{"taviren_voice_lib::startup::server_config"};

}  // namespace

runtime::Task<void> apply_synced_preferences(state::Local& local, tv::remote::Preferences synced,
                                             const SyncedSettingsParts& parts) {
  // Both callbacks capture by reference. `synced` lives in this coroutine's frame and so lasts
  // through the co_await, but `parts` belongs to the caller and has to outlive the task.
  state::SettingsUpdate update{
      .change = [&synced](const settings::Settings& current) -> std::optional<settings::Settings> {
        settings::Settings next = tv::remote::settings_with_synced(current, synced);
        // Returning nothing here keeps a repeat of the same preferences from being saved and
        // emitted again.
        if (next == current) return std::nullopt;
        return next;
      },
      .after_set =
          [&parts](const state::SettingsChange& change) {
            parts.configure_session(change.next);
            parts.events->emit(config::events::settings_changed, settings::settings_to_json(change.next));
          },
  };
  auto updated = co_await state::update_settings(local, std::move(update));
  if (!updated) logger.error("could not save the synced settings", log::err(updated.error()));
}

runtime::Task<std::optional<api::ApiReply>> send_if_online(auth::AuthManager& manager, const api::ApiClient& api,
                                                           net::HttpRequest request) {
  if (!auth::is_signed_in_online(manager.auth_snapshot())) co_return std::nullopt;
  // Text that is not UTF-8 costs only the preference that holds it.
  std::function<runtime::Task<api::ApiReply>(const std::string&)> send =
      [&api, request = std::move(request)](const std::string& token) {
        // `request` is const in this closure and is not used up, so a second call with a fresh
        // token can send the same request.
        return api::api_send(api, api::with_bearer(request, token), json::BadText::discard);
      };
  // Only status 401 counts as a refused token; an error such as 500 does not.
  std::function<bool(const api::ApiReply&)> refused = [](const api::ApiReply& reply) {
    return !reply && reply.error().is_status(401);
  };
  auto sent = co_await manager.send_authorised<api::ApiReply>(std::move(send), std::move(refused));
  if (!sent) co_return std::nullopt;
  co_return std::move(*sent);
}

tv::remote::RemoteHost make_remote_host(std::shared_ptr<auth::AuthManager> manager, api::ApiClient api,
                                        std::shared_ptr<state::Local> local, SyncedSettingsParts parts,
                                        std::function<void()> refresh_menu) {
  return tv::remote::RemoteHost{
      .send_if_online = [manager, api = std::move(api)](
                            net::HttpRequest request) { return send_if_online(*manager, api, std::move(request)); },
      .current_settings = [local] { return local->settings.get(); },
      .apply_synced_preferences =
          [local, parts = std::move(parts)](tv::remote::Preferences synced) {
            // The task refers to the store and to this closure's `parts`, so the host has to stay
            // alive until the task ends.
            return apply_synced_preferences(*local, std::move(synced), parts);
          },
      .refresh_menu = std::move(refresh_menu),
  };
}

}  // namespace tv::app::remote
