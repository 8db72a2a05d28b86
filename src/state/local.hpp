#pragma once
// The local store: the database, the settings held in memory with their
// writer's lock, and the clock its rows are stamped with.

#include "db/db.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>

namespace tv::state {

// The settings every part reads. The mutex is held only to copy or replace
// the record, never across a database call, a wait or a send.
class SharedSettings {
 public:
  explicit SharedSettings(settings::Settings initial) : value_(std::move(initial)) {}

  settings::Settings get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(settings::Settings next) {
    std::lock_guard lock(mutex_);
    value_ = std::move(next);
  }

 private:
  mutable std::mutex mutex_;
  settings::Settings value_;
};

struct Local {
  Local(db::Db db, settings::Settings initial, std::shared_ptr<const runtime::Clock> clock)
      : db(std::move(db)), settings(std::move(initial)), clock(std::move(clock)) {}

  db::Db db;
  SharedSettings settings;
  // Held across a writer's read, save and replace (update_settings, the
  // only writer), so that no writer puts back a record that another one
  // replaced meanwhile. Readers need only `settings`.
  runtime::AsyncMutex settings_writer;
  std::shared_ptr<const runtime::Clock> clock;  // the wall clock, epoch ms
};

// Opens and migrates "voice.db" in `data_dir` on the calling thread, then
// loads the settings (the defaults when they cannot be loaded) on the
// blocking pool, waiting for them. It blocks, so it must not run on a thread
// of the runtime. The file's damage check then runs in the background
// (check_database).

std::expected<std::shared_ptr<Local>, db::DbError> init_state_db(runtime::Runtime& runtime,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::shared_ptr<const runtime::Clock> clock);

// Looks for damage in "voice.db" (about a second for 100,000 dictations,
// hence not on the way to the first window): damaged indexes are rebuilt
// with a WARN naming what was found; a damaged table is logged as an ERROR,
// and the statements that touch it fail on their own.
runtime::Task<void> check_database(db::Db db, std::filesystem::path file);

}  // namespace tv::state
