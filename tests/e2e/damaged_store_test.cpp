// The real program started on a "voice.db" that SQLite calls malformed: the
// index History lists by is damaged. It starts, mends the index from its
// table, says so, and History lists every dictation.
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"
#include "history/list.hpp"
#include "runtime/runtime.hpp"
#include "support/damaged_store.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

namespace tv::e2e {
namespace {

class DamagedStore : public ::testing::Test {
 protected:
  void TearDown() override { end_scenario(scenario_); }

  std::string integrity_check() const {
    SQLite::Database c(scenario_.home().voice_db().string(), SQLite::OPEN_READONLY);
    return c.execAndGet("PRAGMA integrity_check").getString();
  }

  // The ids History lists, page after page, as its page asks for them.
  std::vector<std::string> listed_ids() const {
    runtime::Runtime runtime({.workers = 1, .blocking_threads = 1});
    auto connection = db::open_database(scenario_.home().voice_db());
    if (!connection) throw std::runtime_error(connection.error().message);
    db::Db db(std::move(*connection), runtime.blocking());
    std::vector<std::string> ids;
    history::HistoryQuery query{.limit = 200};
    for (;;) {
      auto page = runtime::block_on(runtime, history::list_history(db, query));
      if (!page) throw std::runtime_error(page.error().message);
      for (const auto& item : page->items) ids.push_back(item.id);
      if (!page->next_cursor) break;
      query.cursor = page->next_cursor;
    }
    runtime.shutdown();
    return ids;
  }

  DictationScenario scenario_{"сайн байна уу"};
};

TEST_F(DamagedStore, ADamagedIndexIsRebuiltAtStartAndHistoryListsEveryRow) {
  constexpr int rows = 600;
  const auto file = scenario_.home().voice_db();
  testing::write_dictations(file, rows);
  testing::overwrite_page(file, "SELECT rootpage FROM sqlite_schema WHERE name = 'idx_history_created'");
  ASSERT_NE(integrity_check(), "ok");

  ASSERT_NO_THROW(scenario_.start(false));
  EXPECT_TRUE(scenario_.wait_until(
      [&] { return scenario_.program()->logged("voice.db had damaged indexes; they were rebuilt"); },
      DictationScenario::step_limit));
  EXPECT_FALSE(scenario_.program()->process().try_wait()) << "the program runs on";
  ASSERT_TRUE(scenario_.stop());

  EXPECT_EQ(integrity_check(), "ok");
  const auto ids = listed_ids();
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(rows));
  std::set<std::string> expected;
  for (int i = 0; i < rows; ++i) expected.insert("id-" + std::to_string(i));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expected);
}

}  // namespace
}  // namespace tv::e2e
