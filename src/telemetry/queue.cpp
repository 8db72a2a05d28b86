#include "telemetry/queue.hpp"

#include "util/time.hpp"

#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace tv::telemetry {

std::expected<void, std::string> queue_telemetry(SQLite::Database& db, const nlohmann::json& event,
                                                 const runtime::Clock& clock) {
  try {
    SQLite::Statement insert(db, "INSERT INTO telemetry_queue (payload, created_at) VALUES (?1, ?2)");
    insert.bind(1, event.dump());
    insert.bind(2, util::iso_timestamp_from_ms(std::max<std::int64_t>(clock.now_ms(), 0)));
    insert.exec();
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace tv::telemetry
