#pragma once
// A write step of a sync cycle: one transaction that first checks that the
// sync epoch is still the one the cycle began with (epoch.hpp).

#include "db/db.hpp"
#include "db/error.hpp"
#include "db/transaction.hpp"
#include "runtime/task.hpp"
#include "sync/epoch.hpp"
#include "sync/sync_error.hpp"

#include <SQLiteCpp/Database.h>

#include <expected>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tv::sync {

// None: the epoch had moved and nothing was written.
template <class T>
using StepResult = std::expected<std::optional<T>, db::DbError>;

// Runs body() (which throws on failure) in one transaction when the epoch
// has not moved. A void body gives std::monostate.
template <class F, class R = std::invoke_result_t<F&>,
          class T = std::conditional_t<std::is_void_v<R>, std::monostate, R>>
StepResult<T> in_epoch(SQLite::Database& connection, const SyncEpoch& epoch, F body) {
  return db::in_transaction(connection, [&]() -> StepResult<T> {
    if (read_sync_epoch(connection) != epoch) return std::optional<T>();
    if constexpr (std::is_void_v<R>) {
      body();
      return std::optional<T>(std::monostate{});
    } else {
      return std::optional<T>(body());
    }
  });
}

// A failed step is Failed with the database's text; a moved epoch ends the
// cycle as CloudHistoryOff.
template <class T>
std::expected<T, SyncError> step_outcome(StepResult<T> result) {
  if (!result) return std::unexpected(from_db_error(result.error()));
  if (!*result) return std::unexpected(SyncError::cloud_history_off());
  return std::move(**result);
}

// What a step body gives back; a void body gives std::monostate.
template <class F, class R = std::invoke_result_t<F&, SQLite::Database&>>
using StepValue = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

// Runs body(connection) as one write step on the database's blocking pool
// and resumes with its outcome. `db` and `epoch` must outlive the await.
template <class F>
auto epoch_step(const db::Db& db, const SyncEpoch& epoch, F body)
    -> runtime::Task<std::expected<StepValue<F>, SyncError>> {
  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  auto step = [&epoch, &body](SQLite::Database& c) { return in_epoch(c, epoch, [&] { return body(c); }); };
  auto result = co_await db.call(std::move(step));
  co_return step_outcome(std::move(result));
}

}  // namespace tv::sync
