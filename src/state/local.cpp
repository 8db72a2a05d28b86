#include "state/local.hpp"

#include "db/open.hpp"
#include "settings/store.hpp"

namespace tv::state {

std::expected<std::shared_ptr<Local>, db::DbError> init_state_db(runtime::Runtime& runtime,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::shared_ptr<const runtime::Clock> clock) {
  auto connection = db::open_database(data_dir / db::kDatabaseFileName);
  if (!connection) return std::unexpected(connection.error());
  db::Db db(std::move(*connection), runtime.blocking());

  // Unreadable settings are not an error: the run starts with the defaults.
  auto loaded = runtime::block_on(runtime, settings::load_settings(db));
  auto usage = runtime::block_on(runtime, usage::load_usage(db, clock->now_ms()));
  if (!usage) return std::unexpected(usage.error());

  return std::make_shared<Local>(db, loaded.value_or(settings::Settings{}), std::move(clock), std::move(*usage));
}

}  // namespace tv::state
