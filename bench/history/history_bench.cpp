// The history as the pages and the finish task use it, on a real "voice.db"
// holding 100,000 dictations: listing pages, prefix search with selective
// and with very common words, and saving one dictation.
#include "dictation_text.hpp"

#include "commands/history/history_commands.hpp"
#include "history/list.hpp"
#include "history/save.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "state/local.hpp"
#include "util/uuid.hpp"

#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace tv::bench {
namespace {

constexpr int kDictations = 100'000;
constexpr std::int64_t kFirstSavedMs = 1735689600000;  // 2025-01-01T00:00:00.000Z
constexpr std::int64_t kSpacingMs = 5 * 60 * 1000;     // one dictation every ~5 minutes
constexpr std::uint64_t kSeed = 20250101;

// Selective words (content stems, each with its inflected forms) and the
// commonest two words of the generated speech.
constexpr const char* kSelectiveSearch = "төсөл хурал";
constexpr const char* kCommonSearch = "байна энэ";

std::filesystem::path make_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tv-bench-history-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

template <class T>
T expect_ok(std::expected<T, db::DbError> result) {
  if (!result) throw std::runtime_error(result.error().message);
  return std::move(*result);
}

history::NewDictation to_dictation(DictationText& text, std::int64_t index) {
  const GeneratedDictation spoken = text.next();
  history::NewDictation d{
      .original_text = spoken.text,
      .stt_engine = index % 5 == 0 ? "google-direct" : "google-cloud",
      .language = spoken.language,
      .word_count = spoken.word_count,
      .audio_duration_ms = spoken.word_count * 420,
  };
  if (index % 12 == 0) {  // now and then a dictation rewritten in the AI panel
    const GeneratedDictation rewrite = text.next();
    d.ai = history::AiOutcome{
        .results = {{util::uuid_v7(), "cleanup", "formal", rewrite.text, "model-a", true, false},
                    {util::uuid_v7(), "rewrite", "casual", spoken.text, "model-a", false, false}},
        .processed_text = rewrite.text,
        .operation = "cleanup",
        .ai_model = "model-a",
    };
  }
  return d;
}

// One database for the whole run, filled through the save path itself so the
// rows, the AI results and the full-text index are exactly what the
// application writes.
class FilledHistory {
 public:
  static FilledHistory& get() {
    static FilledHistory instance;
    return instance;
  }

  ~FilledHistory() {
    local_.reset();
    runtime_.shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  template <class T>
  T run(runtime::Task<T> task) {
    return runtime::block_on(runtime_, std::move(task));
  }

  const state::Local& local() const { return *local_; }
  const std::string& second_page_cursor() const { return second_page_cursor_; }
  const std::string& deep_cursor() const { return deep_cursor_; }

  // Live rows the search text matches, as the listing's statement counts them.
  std::int64_t matches(const std::string& search) {
    std::string match;
    for (const auto& token : history::fts_query_tokens(search)) match += (match.empty() ? "" : " ") + token;
    return scalar_int(
        "SELECT count(*) FROM history h JOIN history_fts f ON f.rowid = h.rowid "
        "WHERE history_fts MATCH '" +
        match + "' AND h.deleted_at IS NULL");
  }

 private:
  FilledHistory() : dir_(make_temp_dir()) {
    auto local = state::init_state_db(runtime_, dir_, std::make_shared<runtime::SystemClock>());
    if (!local) throw std::runtime_error(local.error().message);
    local_ = std::move(*local);

    const auto started = std::chrono::steady_clock::now();
    // Durability is beside the point while filling; measurements run with
    // the connection's own setting again.
    const std::string synchronous = scalar_text("PRAGMA synchronous");
    exec("PRAGMA synchronous = OFF");
    run(fill());
    exec("PRAGMA synchronous = " + synchronous);
    exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    std::fprintf(stderr, "filled %d dictations in %.1f s (%s)\n", kDictations, took.count(), dir_.c_str());

    auto first = run(commands::history_list(*local_, {}));
    if (!first || !(*first)["nextCursor"].is_string()) throw std::runtime_error("no second page");
    second_page_cursor_ = (*first)["nextCursor"];
    deep_cursor_ = scalar_text(
        "SELECT created_at || '|' || id FROM history ORDER BY created_at DESC, id DESC LIMIT 1 "
        "OFFSET 90000");
  }

  runtime::Task<void> fill() {
    DictationText text(kSeed);
    std::int64_t at = kFirstSavedMs;
    for (std::int64_t i = 0; i < kDictations; ++i) {
      at += kSpacingMs / 2 + static_cast<std::int64_t>(i * 7919 % kSpacingMs);
      auto dictation = to_dictation(text, i);
      auto saved = co_await history::save_dictation(local_->db, std::move(dictation), false, at);
      if (!saved) throw std::runtime_error(saved.error().message);
    }
  }

  void exec(std::string sql) {
    auto job = [sql = std::move(sql)](SQLite::Database& c) -> std::expected<int, db::DbError> {
      SQLite::Statement statement(c, sql);
      while (statement.executeStep()) {
      }
      return 0;
    };
    expect_ok(run(local_->db.call(std::move(job))));
  }

  std::string scalar_text(std::string sql) {
    auto job = [sql = std::move(sql)](SQLite::Database& c) -> std::expected<std::string, db::DbError> {
      SQLite::Statement statement(c, sql);
      if (!statement.executeStep()) return std::string();
      return statement.getColumn(0).getString();
    };
    return expect_ok(run(local_->db.call(std::move(job))));
  }

  std::int64_t scalar_int(std::string sql) { return std::stoll(scalar_text(std::move(sql))); }

  std::filesystem::path dir_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{}};
  std::shared_ptr<state::Local> local_;
  std::string second_page_cursor_;
  std::string deep_cursor_;
};

void list_page(benchmark::State& state, history::HistoryQuery query) {
  auto& store = FilledHistory::get();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto page = store.run(commands::history_list(store.local(), query));
    if (!page) {
      state.SkipWithError(error_text(page.error()).c_str());
      return;
    }
    rows = (*page)["items"].size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void search_page(benchmark::State& state, const char* search) {
  state.counters["matches"] = static_cast<double>(FilledHistory::get().matches(search));
  list_page(state, {.search = search});
}

void BM_DbCallRoundTrip(benchmark::State& state) {
  auto& store = FilledHistory::get();
  for (auto _ : state) {
    auto job = [](SQLite::Database&) -> std::expected<int, db::DbError> { return 1; };
    benchmark::DoNotOptimize(store.run(store.local().db.call(std::move(job))));
  }
}

void BM_HistoryListFirstPage(benchmark::State& state) { list_page(state, {}); }

void BM_HistoryListNextPage(benchmark::State& state) {
  list_page(state, {.cursor = FilledHistory::get().second_page_cursor()});
}

void BM_HistoryListDeepPage(benchmark::State& state) {
  list_page(state, {.cursor = FilledHistory::get().deep_cursor()});
}

void BM_HistorySearchSelectiveWords(benchmark::State& state) { search_page(state, kSelectiveSearch); }

void BM_HistorySearchCommonWords(benchmark::State& state) { search_page(state, kCommonSearch); }

void BM_SaveDictation(benchmark::State& state) {
  auto& store = FilledHistory::get();
  DictationText text(kSeed + 1);
  std::vector<history::NewDictation> dictations;
  for (std::int64_t i = 1; i <= 256; ++i) {
    dictations.push_back(to_dictation(text, i));
    dictations.back().ai.reset();  // a basic dictation, as the finish task saves it
  }
  const runtime::SystemClock clock;
  std::size_t next = 0;
  for (auto _ : state) {
    auto dictation = dictations[next++ % dictations.size()];
    auto id = store.run(history::save_dictation(store.local().db, std::move(dictation), false, clock.now_ms()));
    if (!id) {
      state.SkipWithError(id.error().message.c_str());
      return;
    }
  }
}

// The waiting happens on the runtime's threads: wall-clock time is what a
// page or the finish task sees.
BENCHMARK(BM_DbCallRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryListFirstPage)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryListNextPage)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryListDeepPage)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistorySearchSelectiveWords)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistorySearchCommonWords)->UseRealTime()->Unit(benchmark::kMillisecond);
// Last: every saved row becomes the newest, which would move the first pages.
BENCHMARK(BM_SaveDictation)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tv::bench
