#include "state/local.hpp"

#include "db/integrity.hpp"
#include "db/open.hpp"
#include "log/log.hpp"
#include "settings/store.hpp"

namespace tv::state {
namespace {

const log::Target logger{"taviren_voice_lib::state"};

}  // namespace

runtime::Task<void> check_database(db::Db db, std::filesystem::path file) {
  auto job = [file = std::move(file)](SQLite::Database& connection) {
    return db::check_and_rebuild_indexes(connection, file);
  };
  auto checked = co_await db.call(std::move(job));
  if (!checked) {
    logger.error("voice.db is damaged beyond its indexes", log::err(db::error_text(checked.error())));
  } else if (!checked->intact) {
    logger.warn("voice.db had damaged indexes; they were rebuilt", log::kv("found", checked->findings));
  }
}

std::expected<std::shared_ptr<Local>, db::DbError> init_state_db(runtime::Runtime& runtime,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::shared_ptr<const runtime::Clock> clock) {
  auto connection = db::open_database(data_dir / db::kDatabaseFileName);
  if (!connection) return std::unexpected(connection.error());
  db::Db db(std::move(*connection), runtime.blocking());

  // Settings that cannot be loaded do not stop the start: the run starts
  // with the defaults.
  auto loaded = runtime::block_on(runtime, settings::load_settings(db));
  if (!loaded) {
    logger.error("the stored settings could not be loaded; the defaults apply",
                 log::err(db::error_text(loaded.error())));
  }

  runtime::spawn(runtime, check_database(db, data_dir / db::kDatabaseFileName), "database check");
  return std::make_shared<Local>(db, loaded.value_or(settings::Settings{}), std::move(clock));
}

}  // namespace tv::state
