/*
 * Runs the history commands against a store that holds one saved dictation and checks both their
 * replies and what is left in the table. SetUp opens the database and saves the row; the tests
 * then call the commands through run() and read columns back with plain SQL. A manual clock fixed
 * at kNow makes the stamped time predictable.
 */
#include "commands/history/history_commands.hpp"
#include "history/save.hpp"
#include "json/write.hpp"
#include "support/store_fixture.hpp"

#include <gmock/gmock.h>

namespace tv::commands {
namespace {

constexpr std::int64_t kNow = 1767225600000;  // 2026-01-01T00:00:00.000Z

class HistoryCommandsTest : public tv::testing::StoreTest {
 protected:
  void SetUp() override {
    auto local = state::init_state_db(runtime_, dir_, clock_);
    ASSERT_TRUE(local.has_value());
    local_ = *local;
    // The save gets a time one second before the clock's, so an updated_at of exactly kNow has to
    // come from the update.
    auto id = run(history::save_dictation(
        local_->db, {.original_text = "сайн байна уу", .stt_engine = "google-direct", .language = "mn-MN"}, false,
        kNow - 1000));
    ASSERT_TRUE(id.has_value());
    id_ = *id;
  }

  std::string processed() {
    // NULL is turned into a word, so cleared text can be told from an empty string.
    return query_text(local_->db, "SELECT coalesce(processed_text, 'NULL') FROM history WHERE id = '" + id_ + "'");
  }

  std::shared_ptr<runtime::ManualClock> clock_ = std::make_shared<runtime::ManualClock>(kNow);
  std::shared_ptr<state::Local> local_;
  std::string id_;
};

TEST_F(HistoryCommandsTest, UpdateTrimsTheTextAndStampsTheClockTime) {
  struct Case {
    std::optional<std::string> text;
    const char* stored;
  };
  // A no-break space is trimmed too, and text that is blank after trimming is stored as NULL, just
  // like absent text. Inner double spaces stay.
  for (const Case& k : {Case{"  Сайн байна уу.\n", "Сайн байна уу."}, Case{" \t\u00a0", "NULL"},
                        Case{std::nullopt, "NULL"}, Case{"a  b", "a  b"}}) {
    EXPECT_EQ(run(history_update(*local_, id_, k.text)), true);
    EXPECT_EQ(processed(), k.stored);
  }
  EXPECT_EQ(query_text(local_->db, "SELECT updated_at FROM history"), "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(run(history_update(*local_, " " + id_, "x")), false);  // ids are used unchanged
}

TEST_F(HistoryCommandsTest, ListAndDeleteReplyTheirJson) {
  auto page = run(history_list(*local_, {.search = "бай"}));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ((*page)["items"].size(), 1u);
  EXPECT_EQ((*page)["items"][0]["id"], id_);
  EXPECT_TRUE((*page)["nextCursor"].is_null());

  EXPECT_EQ(run(history_delete(*local_, id_)), true);
  // The row is already gone, which is a false reply and not an error.
  EXPECT_EQ(run(history_delete(*local_, id_)), false);
  EXPECT_EQ(json::write(*run(history_list(*local_, {}))), R"({"items":[],"nextCursor":null})");
}

TEST_F(HistoryCommandsTest, DatabaseFailuresRejectWithTheirText) {
  exec(local_->db, "DROP TABLE history");
  EXPECT_EQ(error_text(run(history_list(*local_, {})).error()), "no such table: history");
  EXPECT_EQ(error_text(run(history_update(*local_, id_, "x")).error()), "no such table: history");
  EXPECT_EQ(error_text(run(history_delete(*local_, id_)).error()), "no such table: history");
}

}  // namespace
}  // namespace tv::commands
