#include "startup/remote/remote_host.hpp"

#include "db/error.hpp"
#include "log/log.hpp"
#include "remote/sync.hpp"
#include "settings/store.hpp"

namespace tv::startup::remote {
namespace {

const log::Target logger{"taviren_voice_lib::startup::server_config"};

}  // namespace

std::function<runtime::Task<std::expected<void, std::string>>(settings::Settings)> save_into(db::Db db) {
  return [db = std::move(db)](settings::Settings next) -> runtime::Task<std::expected<void, std::string>> {
    auto saved = co_await settings::save_settings(db, std::move(next));
    if (!saved) co_return std::unexpected(db::db_error_text(saved.error()));
    co_return std::expected<void, std::string>{};
  };
}

runtime::Task<void> apply_synced_preferences(state::Local& local, tv::remote::Preferences synced,
                                             const SyncedSettingsPorts& ports) {
  runtime::AsyncMutex::Guard writing = co_await local.settings_writer.lock();
  const settings::Settings current = local.settings.get();
  const settings::Settings next = tv::remote::settings_with_synced(current, synced);
  if (next == current) co_return;
  if (auto saved = co_await ports.save(next); !saved) {
    logger.error("could not save the synced settings", log::err(saved.error()));
    co_return;
  }
  local.settings.set(next);
  ports.configure_session(next);
  ports.events->emit("settings://changed", settings::settings_to_json(next));
}

runtime::Task<std::optional<api::ApiReply>> send_if_online(auth::AuthManager& manager, net::HttpRequest request) {
  if (!auth::is_signed_in_online(manager.auth_snapshot())) co_return std::nullopt;
  auto sent = co_await manager.send_authorised(std::move(request));
  if (!sent) co_return std::nullopt;
  co_return std::move(*sent);
}

tv::remote::RemoteHost make_remote_host(std::shared_ptr<auth::AuthManager> manager,
                                        std::shared_ptr<state::Local> local, SyncedSettingsPorts ports,
                                        std::function<void()> refresh_menu) {
  return tv::remote::RemoteHost{
      .send_if_online = [manager](net::HttpRequest request) { return send_if_online(*manager, std::move(request)); },
      .current_settings = [local] { return local->settings.get(); },
      .apply_synced_preferences =
          [local, ports = std::move(ports)](tv::remote::Preferences synced) {
            return apply_synced_preferences(*local, std::move(synced), ports);
          },
      .refresh_menu = std::move(refresh_menu),
  };
}

}  // namespace tv::startup::remote
