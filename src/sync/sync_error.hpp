#pragma once
// The error of a sync cycle and of every step in it, and how the outcomes of
// a request to the service and of a database step become one.

#include "api/error.hpp"
#include "db/error.hpp"

#include <string>

namespace tv::sync {

struct SyncError {
  enum class Kind {
    Offline,          // "offline"
    CloudHistoryOff,  // "cloud history is off"
    Failed,           // "sync failed: {detail}"
  };
  Kind kind = Kind::Offline;
  std::string detail;  // Failed only

  static SyncError offline() { return {}; }
  static SyncError cloud_history_off() { return {Kind::CloudHistoryOff, {}}; }
  static SyncError failed(std::string detail) { return {Kind::Failed, std::move(detail)}; }
  // A reply past the client's size limit: asking for less may succeed, asking
  // again the same would fail for ever, so it is no reason to call the
  // service unreachable.
  static SyncError reply_too_large() { return failed("the reply is too large"); }

  bool operator==(const SyncError&) const = default;
};

// "offline", "cloud history is off" or "sync failed: {detail}".
std::string error_text(const SyncError& error);

// A failed database step: Failed with "database task failed" or SQLite's message.
SyncError from_db_error(const db::DbError& error);

// A refused or failed request: 401 and every unreachable outcome are Offline
// (the next cycle tries again), 403 is CloudHistoryOff, a reply too large to
// read is reply_too_large, any other status Failed with the service's error
// code.
SyncError from_api_error(const api::ApiError& error);

}  // namespace tv::sync
