#pragma once
// One installation of the program signed in to a dev-service tenant: its own
// data directory with a real "voice.db", its AuthManager and a sync cycle
// over the service.

#include "history/edit.hpp"
#include "history/save.hpp"
#include "state/local.hpp"
#include "support/auth_harness.hpp"
#include "sync/service_sync_api.hpp"
#include "sync/sync_state.hpp"
#include "sync/worker.hpp"

#include <SQLiteCpp/Statement.h>

namespace tv::test {

// The account the sign-in page signs in, with cloud history as given.
inline nlohmann::json sync_user(bool cloud_history) {
  return {{"id", "user-1"},
          {"email", "demo@taviren.mn"},
          {"emailVerified", true},
          {"name", "Demo"},
          {"settings", {{"cloudHistory", cloud_history}}}};
}

struct Installation {
  AuthHarness h;
  std::shared_ptr<state::Local> local;
  // The sync's wake and status, as set-up makes them for the program.
  std::shared_ptr<sync::SyncState> sync_state = std::make_shared<sync::SyncState>();
  sync::ServiceSyncApi api{h.api, h.manager};
  sync::SyncCycle cycle{
      .db = local->db, .api = api, .context = {"0.3.1", "linux"}, .clock = *h.clock, .status = sync_state->status};

  // A new tenant, or `base` to share another installation's tenant.
  explicit Installation(std::optional<std::string> base = std::nullopt) : h(std::move(base)), local(make_local()) {}
  ~Installation() { h.runtime.shutdown(); }

  // Signs in with a session made at the service for user-1.
  void sign_in(const DevService& service) {
    auto session = service.control("POST", "/account/session", nlohmann::json::object());
    h.tokens->set(session.at("refreshToken").get<std::string>());
    h.run(h.manager->refresh_tokens());
  }

  std::expected<void, sync::SyncError> sync() { return h.run(sync::run_sync_cycle(cycle)); }

  std::string save(const std::string& text, std::vector<history::NewAiResult> results = {},
                   bool cloud_history = true) {
    history::NewDictation dictation{.original_text = text,
                                    .stt_engine = "google-cloud",
                                    .language = "mn-MN",
                                    .word_count = 1,
                                    .audio_duration_ms = 800};
    if (!results.empty()) dictation.ai = history::AiOutcome{.results = std::move(results)};
    auto id = h.run(history::save_dictation(local->db, std::move(dictation), cloud_history, h.clock->now_ms()));
    if (!id) throw std::runtime_error(id.error().message);
    return *id;
  }
  void edit(const std::string& id, const std::string& processed) {
    if (!h.run(history::update_history(local->db, id, processed, h.clock->now_ms())).value_or(false))
      throw std::runtime_error("edit failed");
  }
  void remove(const std::string& id) {
    if (!h.run(history::delete_history(local->db, id, h.clock->now_ms())).value_or(false))
      throw std::runtime_error("delete failed");
  }

  std::string text(const std::string& sql) {
    auto job = [sql](SQLite::Database& c) -> std::expected<std::string, db::DbError> {
      SQLite::Statement q(c, sql);
      if (!q.executeStep()) return std::string("<none>");
      return q.getColumn(0).getString();
    };
    auto found = h.run(local->db.call(std::move(job)));
    if (!found) throw std::runtime_error(found.error().message);
    return *found;
  }
  std::string processed(const std::string& id) {
    return text("SELECT coalesce(processed_text, '<null>') FROM history WHERE id = '" + id +
                "' AND deleted_at IS NULL");
  }

 private:
  std::shared_ptr<state::Local> make_local() {
    auto made = state::init_state_db(h.runtime, h.dir, h.clock);
    if (!made) throw std::runtime_error(made.error().message);
    return *made;
  }
};

}  // namespace tv::test
