#pragma once
// The one SQLite connection behind a mutex, and the path every statement takes.

#include "db/error.hpp"
#include "db/transaction.hpp"
#include "runtime/runtime.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace tv::db {

template <class R>
concept DbResult = requires(R r) {
  typename R::value_type;
  requires std::same_as<R, std::expected<typename R::value_type, DbError>>;
};

// A shared handle: copies share the connection, which closes with the last one.
class Db {
 public:
  Db(SQLite::Database connection, runtime::BlockingPool& pool)
      : shared_(std::make_shared<Shared>(std::move(connection))), pool_(&pool) {}

  // Runs `f(connection)` on the blocking pool holding the connection's mutex
  // for the whole closure, and resumes with what it returned. SQLite errors
  // thrown inside become DbError::Sqlite with SQLite's message; anything else
  // thrown, and a task that never ran, become DbError::Join. A closure that
  // fails while a transaction is open does not pass it on to the next caller:
  // it is rolled back before the mutex is released.
  // A capturing `f` is named before the awaiting statement.
  // see src/runtime/coroutine_rules.md: no owning aggregate temporary in a statement that awaits
  template <class F>
  requires DbResult<std::invoke_result_t<F&, SQLite::Database&>>
  auto call(F f) const -> runtime::Task<std::invoke_result_t<F&, SQLite::Database&>> {
    using R = std::invoke_result_t<F&, SQLite::Database&>;
    auto job = [shared = shared_, f = std::move(f)]() mutable -> R {
      std::lock_guard lock(shared->mutex);
      return run_locked<R>(shared->connection, f);
    };
    std::optional<R> result;
    try {
      result.emplace(co_await runtime::run_blocking(*pool_, std::move(job)));
    } catch (...) {
      result.emplace(std::unexpected(DbError::join()));
    }
    co_return std::move(*result);
  }

  runtime::BlockingPool& pool() const { return *pool_; }

 private:
  struct Shared {
    explicit Shared(SQLite::Database c) : connection(std::move(c)) {}
    std::mutex mutex;
    SQLite::Database connection;
  };

  template <class R, class F>
  static R run_locked(SQLite::Database& connection, F& f) {
    try {
      R result = f(connection);
      if (!result) rollback_if_open(connection);
      return result;
    } catch (const SQLite::Exception& e) {
      rollback_if_open(connection);
      return std::unexpected(db_error_from(e));
    } catch (...) {
      rollback_if_open(connection);
      return std::unexpected(DbError::join());
    }
  }

  std::shared_ptr<Shared> shared_;
  runtime::BlockingPool* pool_;
};

}  // namespace tv::db
