#include "sync/sync_status.hpp"

namespace tv::sync {

nlohmann::ordered_json sync_status_json(const SyncStatus& status) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["pending"] = status.pending;
  out["lastSyncedAt"] = status.last_synced_at ? nlohmann::ordered_json(*status.last_synced_at)
                                              : nlohmann::ordered_json(nullptr);
  out["offline"] = status.offline;
  return out;
}

}  // namespace tv::sync
