#include "sync/sync_error.hpp"

namespace tv::sync {

std::string error_text(const SyncError& error) {
  switch (error.kind) {
    case SyncError::Kind::Offline: return "offline";
    case SyncError::Kind::CloudHistoryOff: return "cloud history is off";
    case SyncError::Kind::Failed: return "sync failed: " + error.detail;
  }
  return "offline";
}

SyncError from_db_error(const db::DbError& error) { return SyncError::failed(db::error_text(error)); }

SyncError from_api_error(const api::ApiError& error) {
  if (error.too_large) return SyncError::reply_too_large();
  if (error.kind == api::ApiError::Kind::Unreachable || error.status == 401) return SyncError::offline();
  if (error.status == 403) return SyncError::cloud_history_off();
  return SyncError::failed(error.code);
}

}  // namespace tv::sync
