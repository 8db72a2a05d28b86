#include "settings/store.hpp"

#include "db/columns.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::settings {
namespace {
constexpr const char* kKey = "app";
}

runtime::Task<std::expected<Settings, db::DbError>> load_settings(db::Db db) {
  auto job = [](SQLite::Database& connection) -> std::expected<std::optional<std::string>, db::DbError> {
        SQLite::Statement query(connection, "SELECT value FROM settings WHERE key = ?1");
        query.bind(1, kKey);
        if (!query.executeStep()) return std::nullopt;
        return db::column_text(query, 0);
      };
  auto stored = co_await db.call(std::move(job));
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return Settings{};
  co_return read_settings(**stored).value_or(Settings{});
}

runtime::Task<std::expected<void, db::DbError>> save_settings(db::Db db, Settings settings) {
  auto job = [text = settings_json(settings)](SQLite::Database& connection)
          -> std::expected<void, db::DbError> {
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
