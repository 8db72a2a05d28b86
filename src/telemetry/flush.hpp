#pragma once
// Sends the queued analytics events to the service, 100 at a time, while the
// user is signed in and online.

#include "api/client.hpp"
#include "api/records.hpp"
#include "auth/auth_manager.hpp"
#include "db/db.hpp"
#include "runtime/notify.hpp"
#include "runtime/runtime.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tv::telemetry {

// Takes the account's revisions from an accepted batch; must return at once.
using RevsCallback = std::function<void(const api::ClientRevs&)>;

// Batches until the queue is empty or the first failure, whose text it
// returns. A batch the service refuses with 400 is deleted unsent.
runtime::Task<std::expected<void, std::string>> flush_telemetry_once(const db::Db& db, const api::ApiClient& client,
                                                                     auth::AuthManager& auth,
                                                                     const RevsCallback& on_revs);

struct FlushParts {
  db::Db db;
  std::shared_ptr<runtime::Notify> wake;  // woken once a full batch waits
  std::shared_ptr<const api::ApiClient> api;
  std::shared_ptr<auth::AuthManager> auth;
  RevsCallback on_revs;
  std::chrono::milliseconds period{60'000};
};

// Forever: waits for the period (a fresh timer each time) or the wake, then
// runs a pass when signed in and online.
runtime::Task<void> run_telemetry_flush_loop(FlushParts parts);

void spawn_telemetry_flush_loop(const runtime::Executor& executor, FlushParts parts);

}  // namespace tv::telemetry
