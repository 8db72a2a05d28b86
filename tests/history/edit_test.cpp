/*
 * Checks that update_history and delete_history change a history row, its AI results, its search
 * entry and its sync_queue entry together or not at all. Tests seed rows with a status, make the
 * call at the fixed time kNow, then compare the tables flattened into one string each. Edits of
 * rows known to the cloud queue a fresh upsert. Deletes leave a blanked tombstone and a delete
 * entry, while local-only rows vanish without either.
 */
#include "history/edit.hpp"
#include "history_fixture.hpp"

#include <gmock/gmock.h>

namespace tv::history {
namespace {

constexpr std::int64_t kNow = 1767225600000;  // 2026-01-01T00:00:00.000Z
// Must name the same instant as kNow: the tests pass the number in and expect this text in the
// tables.
constexpr const char* kNowText = "2026-01-01T00:00:00.000Z";
// Older than kNow, so a timestamp that was left alone can be told from one that was rewritten.
constexpr const char* kBefore = "2025-06-01T00:00:00.000Z";

class EditHistoryTest : public HistoryTest {
 protected:
  // One row "x" in the given sync state with two AI results and, unless it
  // is local only, an upsert entry the worker has already failed on.
  void add_row(const std::string& sync_status) {
    add({.id = "x",
         .created_at = kBefore,
         .original = "сайн байна уу",
         .processed = "Сайн байна уу.",
         .sync_status = sync_status});
    exec(db_,
         "INSERT INTO ai_results (id, history_id, operation, tone, text, model, created_at) VALUES "
         "('r1', 'x', 'rewrite', 'formal', 'a', 'm', 't'), ('r2', 'x', 'summary', 'formal', 'b', 'm', 't')");
    // The entry starts with three attempts and an error, so a reset shows up as 0 and NULL in
    // queue().
    if (sync_status != "local_only") {
      exec(db_, std::string("INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at, last_error) "
                            "VALUES ('history', 'x', 'upsert', 3, '") +
                    kBefore + "', 'offline')");
    }
  }

  // Flattens row x into text|processed|sync status|updated_at|deleted_at|mode|processing status.
  // The inner coalesce calls are needed because joining with NULL in SQL makes the whole string
  // NULL; the outer one turns a missing row into "no row".
  std::string row() {
    return query_text(db_,
                      "SELECT coalesce((SELECT original_text || '|' || coalesce(processed_text, 'NULL') || '|' || "
                      "sync_status || '|' || updated_at || '|' || coalesce(deleted_at, 'NULL') || '|' || mode || "
                      "'|' || processing_status FROM history WHERE id = 'x'), 'no row')");
  }
  // Lists the entries in id order as op:attempts:next_attempt_at:last_error, such as
  // "upsert:3:2025-06-01T00:00:00.000Z:offline". An empty queue gives an empty string.
  std::string queue() {
    return query_text(db_,
                      "SELECT coalesce(group_concat(e, ','), '') FROM (SELECT op || ':' || attempts || ':' || "
                      "next_attempt_at || ':' || coalesce(last_error, 'NULL') AS e FROM sync_queue ORDER BY id)");
  }
  std::int64_t ai_results() { return query_int(db_, "SELECT count(*) FROM ai_results"); }
  std::int64_t found(const std::string& word) {
    return query_int(db_, "SELECT count(*) FROM history_fts WHERE history_fts MATCH '" + word + "'");
  }
};

TEST_F(EditHistoryTest, EditKeepsTheQueueInStepWithTheSyncState) {
  struct Case {
    const char* status;
    const char* row;
    const char* queue;
  };
  const std::string edited = std::string("сайн байна уу|Шинэ текст|");
  const std::vector<Case> cases{
      {"local_only", "local_only", ""},
      {"pending", "pending", "upsert:0:2026-01-01T00:00:00.000Z:NULL"},
      {"synced", "pending", "upsert:0:2026-01-01T00:00:00.000Z:NULL"},
      {"failed", "pending", "upsert:0:2026-01-01T00:00:00.000Z:NULL"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    // The table ai_results is not cleared here, so the count of 2 in each round relies on those
    // rows going together with their history row.
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue");
    add_row(k.status);
    EXPECT_EQ(run(update_history(db_, "x", "Шинэ текст", kNow)), true);
    EXPECT_EQ(row(), edited + k.row + "|" + kNowText + "|NULL|FREE|none");
    // The failed entry is renewed, not joined by a second one: attempts fall from 3 to 0, the
    // error is cleared and the next attempt is due at kNow.
    EXPECT_EQ(queue(), k.queue);
    EXPECT_EQ(ai_results(), 2);
    EXPECT_EQ(found("Шинэ"), 1);
    // The capitalised form stood only in the replaced text, so this match also shows that the
    // search ignores case.
    EXPECT_EQ(found("Сайн"), 1);  // still there through the dictated text
  }
}

TEST_F(EditHistoryTest, EditWithoutTextOrBackToTheDictatedTextClearsTheProcessedText) {
  // No text and a text equal to the original lead to the same result: processed_text becomes NULL
  // instead of holding a copy. The edit still counts, returning true and moving updated_at to
  // kNow.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>("сайн байна уу")}) {
    SCOPED_TRACE(text.value_or("(none)"));
    exec(db_, "DELETE FROM history; DELETE FROM ai_results");
    add_row("local_only");
    EXPECT_EQ(run(update_history(db_, "x", text, kNow)), true);
    EXPECT_EQ(row(), std::string("сайн байна уу|NULL|local_only|") + kNowText + "|NULL|FREE|none");
  }
}

TEST_F(EditHistoryTest, DeleteRemovesLocalRowsAndLeavesTombstonesForCloudRows) {
  struct Case {
    const char* status;
    const char* row;
    const char* queue;
  };
  // The original text is emptied and the processed text is NULL. For "synced" the whole row reads
  // "|NULL|synced|", then kNowText twice, for updated_at and deleted_at, then "|FREE|none". Unlike
  // an edit, a delete leaves the sync status as it was.
  const std::string tombstone = std::string("|NULL|");
  const std::vector<Case> cases{
      {"local_only", "no row", ""},
      {"pending", "pending", "delete:0:2026-01-01T00:00:00.000Z:NULL"},
      {"synced", "synced", "delete:0:2026-01-01T00:00:00.000Z:NULL"},
      {"failed", "failed", "delete:0:2026-01-01T00:00:00.000Z:NULL"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue");
    add_row(k.status);
    EXPECT_EQ(run(delete_history(db_, "x", kNow)), true);
    if (std::string(k.status) == "local_only") {
      EXPECT_EQ(row(), "no row");
    } else {
      EXPECT_EQ(row(), tombstone + k.row + "|" + kNowText + "|" + kNowText + "|FREE|none");
    }
    // The upsert entry from add_row is gone: once the row is deleted, only the delete is left to
    // send.
    EXPECT_EQ(queue(), k.queue);
    EXPECT_EQ(ai_results(), 0);
    EXPECT_EQ(found("Сайн"), 0);
  }
}

TEST_F(EditHistoryTest, DeletingAgainReplacesAnOlderDeleteEntry) {
  add_row("synced");
  // The queue now holds both the upsert from add_row and an older delete that has failed twice.
  // One fresh delete entry has to replace the two.
  exec(db_, std::string("INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at, last_error) "
                        "VALUES ('history', 'x', 'delete', 2, '") +
                kBefore + "', 'offline')");
  EXPECT_EQ(run(delete_history(db_, "x", kNow)), true);
  EXPECT_EQ(queue(), "delete:0:2026-01-01T00:00:00.000Z:NULL");
}

TEST_F(EditHistoryTest, MissingRowsAndTombstonesAreLeftAlone) {
  add({.id = "gone", .created_at = kBefore, .original = "", .sync_status = "pending", .deleted = true});
  exec(db_, std::string("INSERT INTO sync_queue (entity, entity_id, op, attempts, next_attempt_at) "
                        "VALUES ('history', 'gone', 'delete', 1, '") +
                kBefore + "')");
  // Includes updated_at and the queue's attempt counts, so even a touched timestamp or a renewed
  // entry would show.
  const auto snapshot = [&] {
    return query_text(
               db_,
               "SELECT group_concat(id || updated_at || coalesce(processed_text, '') || sync_status) FROM history") +
           queue();
  };
  const std::string before = snapshot();
  // The id " gone" shows that ids are compared as given, without trimming. A row that is absent or
  // already deleted gives false, not an error.
  for (const char* id : {"gone", "nowhere", " gone"}) {
    EXPECT_EQ(run(update_history(db_, id, "text", kNow)), false) << id;
    EXPECT_EQ(run(delete_history(db_, id, kNow)), false) << id;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(EditHistoryTest, FailureRollsTheWholeEditBack) {
  add_row("synced");
  // The queue cannot take the entry: the edit must not stay half done.
  exec(db_,
       "CREATE TRIGGER refuse_insert BEFORE INSERT ON sync_queue BEGIN SELECT RAISE(ABORT, 'queue is full'); END;"
       "CREATE TRIGGER refuse_update BEFORE UPDATE ON sync_queue BEGIN SELECT RAISE(ABORT, 'queue is full'); END;");
  auto edited = run(update_history(db_, "x", "Шинэ", kNow));
  ASSERT_FALSE(edited.has_value());
  EXPECT_EQ(db::error_text(edited.error()), "queue is full");
  EXPECT_EQ(row(), std::string("сайн байна уу|Сайн байна уу.|synced|") + kBefore + "|NULL|FREE|none");

  auto deleted = run(delete_history(db_, "x", kNow));
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(db::error_text(deleted.error()), "queue is full");
  EXPECT_EQ(row(), std::string("сайн байна уу|Сайн байна уу.|synced|") + kBefore + "|NULL|FREE|none");
  EXPECT_EQ(ai_results(), 2);
  // Deleting from the queue is not blocked by the triggers, so the old entry's presence shows that
  // its removal was undone as well.
  EXPECT_EQ(queue(), std::string("upsert:3:") + kBefore + ":offline");
}

}  // namespace
}  // namespace tv::history
