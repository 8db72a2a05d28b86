#include "state/settings_update.hpp"

#include "db/error.hpp"
#include "settings/store.hpp"

namespace tv::state {
namespace {

runtime::Task<std::expected<void, std::string>> save_in(db::Db db, settings::Settings next) {
  std::expected<void, db::DbError> saved = co_await settings::save_settings(std::move(db), std::move(next));
  if (!saved) co_return std::unexpected(db::error_text(saved.error()));
  co_return std::expected<void, std::string>{};
}

}  // namespace

runtime::Task<std::expected<std::optional<SettingsChange>, std::string>> update_settings(Local& local,
                                                                                         SettingsUpdate update) {
  runtime::AsyncMutex::Guard writing = co_await local.settings_writer.lock();
  SettingsChange change{.previous = local.settings.get(), .next = {}};
  std::optional<settings::Settings> next = update.change(change.previous);
  if (!next) co_return std::nullopt;
  change.next = std::move(*next);

  std::expected<void, std::string> saved = co_await save_in(local.db, change.next);
  if (!saved && !update.set_when_unsaved) co_return std::unexpected(std::move(saved.error()));
  local.settings.set(change.next);
  if (update.after_set) update.after_set(change);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  co_return std::move(change);
}

}  // namespace tv::state
