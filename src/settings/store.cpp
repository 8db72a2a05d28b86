#include "settings/store.hpp"

#include "db/columns.hpp"
#include "log/log.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::settings {
namespace {

const log::Target logger{"taviren_voice_lib::settings"};

constexpr const char* kKey = "app";
// Where a record this build cannot read is kept: a later version may still
// read it after the user's next save has replaced it under kKey. The first
// such record is kept: a later one is most often the same damage written
// back, and the earlier one holds more of what the user had.
constexpr const char* kUnreadableKey = "app.unreadable";

std::expected<std::optional<std::string>, db::DbError> select_row(SQLite::Database& connection) {
  SQLite::Statement query(connection, "SELECT value FROM settings WHERE key = ?1");
  query.bind(1, kKey);
  if (!query.executeStep()) return std::nullopt;
  // Read from a blob too, so the user's settings apply; the next save
  // writes the row back as text.
  return db::column_text_or_blob(query, 0);
}

runtime::Task<void> keep_unreadable(db::Db db, std::string text, const std::vector<SettingsError>& errors) {
  for (const auto& error : errors) {
    if (error.field.empty()) {
      logger.warn("the stored settings could not be read; the defaults apply and the stored record is kept",
                  log::kv("field", error.field), log::err(error.message));
    } else {
      logger.warn("a stored setting could not be read; its default applies and the stored record is kept",
                  log::kv("field", error.field), log::err(error.message));
    }
  }
  auto job = [text = std::move(text)](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    SQLite::Statement insert(connection,
                             "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO NOTHING");
    insert.bind(1, kUnreadableKey);
    insert.bind(2, text);
    insert.exec();
    return {};
  };
  auto kept = co_await db.call(std::move(job));
  if (!kept) logger.warn("the unreadable settings could not be copied", log::err(db::error_text(kept.error())));
}

}  // namespace

runtime::Task<std::expected<Settings, db::DbError>> load_settings(db::Db db) {
  auto stored = co_await db.call(select_row);
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Settings{};
  auto read = read_stored_settings_leniently(**stored);
  if (!read) {
    const std::vector<SettingsError> whole{std::move(read.error())};
    co_await keep_unreadable(db, std::move(**stored), whole);
    co_return Settings{};
  }
  if (!read->faults.empty()) co_await keep_unreadable(db, std::move(**stored), read->faults);
  co_return std::move(read->settings);
}

runtime::Task<std::expected<void, db::DbError>> save_settings(db::Db db, Settings settings) {
  // Read and written in one call, so no other write comes between.
  auto job = [settings = std::move(settings)](SQLite::Database& connection) -> std::expected<void, db::DbError> {
    auto stored = select_row(connection);
    if (!stored) return std::unexpected(std::move(stored.error()));
    const std::string text = stored_settings_json(settings, *stored);
    SQLite::Statement insert(connection,
                             "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    insert.bind(1, kKey);
    insert.bind(2, text);
    insert.exec();
    return {};
  };
  co_return co_await db.call(std::move(job));
}

}  // namespace tv::settings
