// The local store's commands: settings and history.
#include "commands/history/history_commands.hpp"
#include "commands/settings/settings_commands.hpp"
#include "lib/dispatch_areas.hpp"
#include "settings/settings.hpp"

namespace tv::dispatch {

namespace {

using LocalPtr = std::shared_ptr<state::Local>;

// An object argument read by its record's own strict reader, which learns
// from the payload's document which members were given twice.
template <class Record, class ReadRecord>
std::expected<Record, std::string> read_record(const Invocation& inv, std::string_view key, ReadRecord read) {
  auto object = desktop::object_arg(inv, key);
  if (!object) return std::unexpected(object.error());
  std::expected<Record, std::string> record = read(*inv.payload, object->get());
  if (!record) return std::unexpected(desktop::invalid_arg_text(inv.command, key, record.error()));
  return record;
}

// A text argument that may be null (then absent); the key itself is required.
std::expected<std::optional<std::string>, std::string> read_optional_text(const Invocation& inv,
                                                                          std::string_view key) {
  if (auto found = desktop::find_arg(inv, key); found && found->get().is_null()) return std::nullopt;
  auto text = desktop::read_arg<std::string>(inv, key);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

Task<Reply> settings_update(std::shared_ptr<App> app, Invocation inv, std::shared_ptr<const CommandPorts> ports) {
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  auto requested = read_record<settings::Settings>(inv, "settings", settings::settings_from_json);
  if (!requested) co_return std::unexpected(requested.error());
  LocalPtr held = std::move(*local);
  settings::Settings record = std::move(*requested);
  commands::ConfigureSession configure = ports->configure_session;
  commands::SendPreferences send = ports->send_preferences;
  std::expected<json::Json, std::string> stored =
      co_await commands::settings_update(*held, std::move(record), std::move(configure), std::move(send));
  co_return reply_of(std::move(stored));
}

Task<Reply> history_list(std::shared_ptr<App> app, Invocation inv) {
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  auto query = read_record<history::HistoryQuery>(inv, "query", history::history_query_from_json);
  if (!query) co_return std::unexpected(query.error());
  LocalPtr held = std::move(*local);
  history::HistoryQuery wanted = std::move(*query);
  std::expected<nlohmann::ordered_json, std::string> page = co_await commands::history_list(*held, std::move(wanted));
  co_return reply_of(std::move(page));
}

Task<Reply> history_update(std::shared_ptr<App> app, Invocation inv) {
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  auto id = desktop::read_arg<std::string>(inv, "id");
  if (!id) co_return std::unexpected(id.error());
  auto text = read_optional_text(inv, "processedText");
  if (!text) co_return std::unexpected(text.error());
  LocalPtr held = std::move(*local);
  std::string row = std::move(*id);
  std::optional<std::string> processed = std::move(*text);
  std::expected<bool, std::string> changed =
      co_await commands::history_update(*held, std::move(row), std::move(processed));
  co_return reply_of(std::move(changed));
}

Task<Reply> history_delete(std::shared_ptr<App> app, Invocation inv) {
  auto local = desktop::read_state<state::Local>(*app, inv, "local");
  if (!local) co_return std::unexpected(local.error());
  auto id = desktop::read_arg<std::string>(inv, "id");
  if (!id) co_return std::unexpected(id.error());
  LocalPtr held = std::move(*local);
  std::string row = std::move(*id);
  std::expected<bool, std::string> deleted = co_await commands::history_delete(*held, std::move(row));
  co_return reply_of(std::move(deleted));
}

}  // namespace

void add_store_commands(desktop::CommandRouter& router, std::shared_ptr<const CommandPorts> ports) {
  router.now("settings_get", [](App& app, const Invocation& inv) -> Reply {
    auto local = desktop::read_state<state::Local>(app, inv, "local");
    if (!local) return std::unexpected(local.error());
    return commands::settings_get(**local);
  });
  router.task("settings_update", [ports](std::shared_ptr<App> app, Invocation inv) {
    return settings_update(std::move(app), std::move(inv), ports);
  });
  router.task("history_list", history_list);
  router.task("history_update", history_update);
  router.task("history_delete", history_delete);
}

}  // namespace tv::dispatch
