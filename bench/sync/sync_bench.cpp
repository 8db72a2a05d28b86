// The sync's database work on a real "voice.db" holding 100,000 dictations:
// one push pass (50 rows with 3 AI results each, all answered "ok") and one
// pulled page of 200 changes. The service is a stand-in that answers at once.
#include "dictation_text.hpp"

#include "history/save.hpp"
#include "history/sync_queue.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"
#include "sync/pull.hpp"
#include "sync/push.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace tv::bench {
namespace {

// Both benchmarks work on one store, built on first use and kept until the process exits. Building
// it opens the state database in a fresh temporary directory, saves the generated rows and
// remembers the ids of the newest ones. The push benchmark marks its ids pending and queues them
// again before each timed pass, while the pull benchmark turns its ids into a page that the
// service double returns unchanged. Database work goes through a blocking call on the store's own
// runtime, so a step is finished before the next begins.
constexpr int kDictations = 100'000;
constexpr std::int64_t kFirstSavedMs = 1735689600000;  // 2025-01-01T00:00:00.000Z
// Mean gap between rows: fill() steps by half of this plus a remainder below the whole, so 2.5 to
// just under 7.5 minutes.
constexpr std::int64_t kSpacingMs = 5 * 60 * 1000;
constexpr std::uint64_t kSeed = 20250101;
constexpr int kPushedRows = 50;
constexpr int kResultsPerRow = 3;
constexpr int kPageChanges = 200;

std::filesystem::path make_temp_dir() {
  // mkdtemp overwrites the six X characters in place, so the string must be writable and holds the
  // real path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-bench-sync-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Answers every batch "ok" and hands out one prepared page.
class InstantService final : public sync::SyncApi {
 public:
  // Gives one result per item, in the order sent, under the id read from the item's transcription.
  runtime::Task<std::expected<sync::BatchResponse, sync::SyncError>> post_batch(
      std::vector<sync::GenericJson> items) override {
    sync::BatchResponse response;
    for (const auto& item : items)
      response.results.push_back({item["transcription"]["id"].get<std::string>(), "ok"});
    co_return response;
  }
  // Ignores both the cursor and the limit, so repeated pulls receive the same changes.
  runtime::Task<std::expected<sync::ChangesResponse, sync::SyncError>> fetch_changes(std::optional<std::string>,
                                                                                     int) override {
    co_return page;
  }
  // Filled before the timed loop. Replies copy it, so it stays whole for the next iteration.
  sync::ChangesResponse page;
};

class SyncStore {
 public:
  // The library may call a benchmark function several times while choosing its iteration count;
  // the static keeps the costly fill to a single run.
  static SyncStore& get() {
    static SyncStore instance;
    return instance;
  }
  // The order matters: the database handle goes first, then the runtime it was opened on, and the
  // directory last, once nothing here still holds its files. The error code keeps a failed removal
  // from throwing out of the destructor.
  ~SyncStore() {
    local_.reset();
    runtime_.shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime_, std::move(task));
  }
  void exec(std::string sql) {
    // The job owns its SQL text, so it does not depend on the caller's string.
    auto job = [sql = std::move(sql)](SQLite::Database& c) -> std::expected<void, db::DbError> {
      c.exec(sql);
      return {};
    };
    auto done = run(local_->db.call(std::move(job)));
    if (!done) throw std::runtime_error(done.error().message);
  }

  const state::Local& local() const { return *local_; }
  const std::vector<std::string>& pushed_ids() const { return pushed_; }
  const std::vector<std::string>& pulled_ids() const { return pulled_; }
  runtime::ManualClock& clock() { return clock_; }

 private:
  SyncStore() : dir_(make_temp_dir()) {
    auto local = state::init_state_db(runtime_, dir_, std::make_shared<runtime::SystemClock>());
    if (!local) throw std::runtime_error(local.error().message);
    local_ = std::move(*local);
    // Without waiting for the disk on each of the 100,000 saves the fill is much faster. FULL is
    // set again afterwards so that the timed writes pay for their disk syncs, and the checkpoint
    // empties the write-ahead log so that the fill's backlog is not charged to them.
    exec("PRAGMA synchronous = OFF");
    run(fill());
    exec("PRAGMA synchronous = FULL");
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::fprintf(stderr, "filled %d dictations (%s)\n", kDictations, dir_.c_str());
  }

  // Through the save path, all synced; the newest rows become the pushed
  // ones (with their AI results) and the pulled ones.
  runtime::Task<void> fill() {
    DictationText text(kSeed);
    std::int64_t at = kFirstSavedMs;
    for (std::int64_t i = 0; i < kDictations; ++i) {
      // The multiplier scatters the gaps while keeping them repeatable: row 0 adds 150000 ms, row
      // 1 adds 157919 ms.
      at += kSpacingMs / 2 + static_cast<std::int64_t>(i * 7919 % kSpacingMs);
      const GeneratedDictation spoken = text.next();
      history::NewDictation dictation{.original_text = spoken.text,
                                      .stt_engine = "google-cloud",
                                      .language = spoken.language,
                                      .word_count = spoken.word_count,
                                      .audio_duration_ms = spoken.word_count * 420};
      // With these constants, rows from 99,950 on are pushed and rows from 99,800 on are pulled,
      // so the 50 pushed ids are also among the 200 pulled ones.
      const bool pushed = i >= kDictations - kPushedRows;
      if (pushed) {
        dictation.ai = history::AiOutcome{};
        for (int r = 0; r < kResultsPerRow; ++r) {
          dictation.ai->results.push_back({util::uuid_v7(), "rewrite", "formal", text.next().text, "model-a"});
        }
      }
      auto saved = co_await history::save_dictation(local_->db, std::move(dictation), false, at);
      if (!saved) throw std::runtime_error(saved.error().message);
      if (pushed) pushed_.push_back(*saved);
      if (i >= kDictations - kPageChanges) pulled_.push_back(*saved);
    }
    auto synced = [](SQLite::Database& c) -> std::expected<void, db::DbError> {
      c.exec("UPDATE history SET sync_status = 'synced'");
      return {};
    };
    (void)co_await local_->db.call(std::move(synced));
  }

  std::filesystem::path dir_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{}};
  std::shared_ptr<state::Local> local_;
  // The fill spans about 347 days, so 400 days puts this clock past the newest row. The LL suffix
  // is needed because the product does not fit in an int.
  runtime::ManualClock clock_{kFirstSavedMs + 400LL * 24 * 3600 * 1000};
  std::vector<std::string> pushed_;
  std::vector<std::string> pulled_;
};

void BM_PushPass(benchmark::State& state) {
  auto& store = SyncStore::get();
  InstantService service;
  const sync::SyncContext context{"0.3.1", "linux"};
  for (auto _ : state) {
    // Queueing the rows again is set-up, so it stays outside the measured time.
    state.PauseTiming();
    const std::string now = util::iso_timestamp_from_ms(store.clock().now_ms());
    std::string sql = "UPDATE history SET sync_status = 'pending' WHERE id IN (";
    for (const auto& id : store.pushed_ids()) sql += "'" + id + "',";
    // Turns the last comma into the closing bracket: "IN ('a','b'," becomes "IN ('a','b')". This
    // relies on the id list not being empty.
    sql.back() = ')';
    store.exec(sql);
    for (const auto& id : store.pushed_ids()) {
      // The attempt time equals the cycle time passed below, since nothing here moves the manual
      // clock.
      store.exec("INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at) VALUES ('history', '" +
                 id + "', 'upsert', 0, '" + now + "')");
    }
    state.ResumeTiming();
    auto pushed = store.run(sync::push_changes(sync::PushInputs{.db = store.local().db,
                                                                .api = service,
                                                                .context = context,
                                                                .clock = store.clock(),
                                                                .cycle_time = store.clock().now_ms(),
                                                                .epoch = "0"}));
    // A pass that sends another number of rows would time different work, so it ends the benchmark
    // with an error.
    if (!pushed || pushed->sent != kPushedRows) {
      state.SkipWithError("the push did not send the 50 rows");
      return;
    }
  }
}

void BM_PullPage(benchmark::State& state) {
  auto& store = SyncStore::get();
  InstantService service;
  service.page.cursor = "next";
  for (const auto& id : store.pulled_ids()) {
    // The ids exist in the database, so the changes concern stored rows, and their update time
    // lies years after the times fill() saved them with.
    service.page.changes.push_back(
        {{"op", "upsert"},
         {"transcription",
          {{"id", id},
           {"createdAt", "2026-01-01T00:00:00.000Z"},
           {"updatedAt", "2030-01-01T00:00:00.000Z"},
           {"type", "AI"},
           {"originalText", "сайн байна уу"},
           {"processedText", "Сайн байна уу."},
           {"wordCount", 3},
           {"aiResults", {{{"id", id + "-r"}, {"text", "Сайн байна уу."}, {"selected", true}}}}}}});
  }
  // The key may remain from an earlier call on the shared store, where a plain insert would fail;
  // the upsert resets it to the same starting cursor.
  store.exec(
      "INSERT INTO kv (key, value) VALUES ('sync.cursor', 'start') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  for (auto _ : state) {
    auto pulled = store.run(
        sync::pull_changes(sync::PullInputs{.db = store.local().db, .api = service, .epoch = "0"}));
    if (!pulled) {
      state.SkipWithError(error_text(pulled.error()).c_str());
      return;
    }
  }
}

BENCHMARK(BM_PushPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PullPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::bench
