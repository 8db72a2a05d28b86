#pragma once
// How many history changes wait for the service, when the last sync succeeded
// and whether the last cycle found the service unreachable.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tv::sync {

struct SyncStatus {
  std::int64_t pending = 0;                   // "pending": sync_queue rows after the last cycle
  std::optional<std::string> last_synced_at;  // "lastSyncedAt": ISO time of the last success
  bool offline = false;                       // "offline"

  bool operator==(const SyncStatus&) const = default;
};

// {"pending":…,"lastSyncedAt":…|null,"offline":…}
nlohmann::ordered_json sync_status_json(const SyncStatus& status);

}  // namespace tv::sync
