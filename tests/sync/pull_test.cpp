/*
 * Runs pull_changes against a fake service and a real local database, then checks which rows,
 * queue entries and cursor are left. Tests seed history, queue and cursor, line up replies in
 * api_.pages, call pull() and read the tables back. A pull with no stored cursor is a full one:
 * when it ends, synced rows whose ids were not received are queued for upload. A pull from a
 * stored cursor only applies the changes listed. A reset reply turns the second kind into the
 * first. Pages are stored one at a time with their cursor, so a pull that fails midway keeps the
 * earlier ones.
 */
#include "sync/pull.hpp"

#include "sync/cloud_history.hpp"
#include "sync/sync_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::sync::testing {
namespace {

json::Json upsert(const std::string& id, const std::string& updated_at = "2026-03-01T00:00:00.000Z",
                  json::Json extra = json::Json::object()) {
  json::Json record = {{"id", id},       {"createdAt", "2026-03-01T00:00:00.000Z"}, {"updatedAt", updated_at},
                       {"type", "FREE"}, {"originalText", "remote " + id},          {"sttEngine", "google-cloud"},
                       {"wordCount", 2}};
  // Runs last so that `extra` overrides the defaults. update() keeps a null as a null, where
  // merge_patch() would drop the key; the records with a null createdAt or language depend on
  // that.
  record.update(extra);
  return {{"op", "upsert"}, {"transcription", record}};
}

json::Json remove(const std::string& id) { return {{"op", "delete"}, {"id", id}}; }

// `has_more` with a cursor makes the pull ask again from that cursor. `has_more` without one is an
// error case, as there is nowhere to continue from.
FakeSyncApi::PageReply page(std::vector<json::Json> changes, std::optional<std::string> cursor,
                            bool has_more = false) {
  return ChangesResponse{.changes = std::move(changes), .cursor = std::move(cursor), .has_more = has_more};
}

// The cursor and any changes are there to show that a reset reply uses neither: the next request
// goes out with no cursor, and the changes are not stored.
FakeSyncApi::PageReply reset_page(std::vector<json::Json> changes = {}) {
  return ChangesResponse{
      .changes = std::move(changes), .cursor = "ignored", .has_more = false, .reset_required = true};
}

class PullTest : public SyncTest {
 protected:
  // The epoch is read while the inputs are built, before the first request, so a switch of cloud
  // history during a fetch happens after it. `spared` holds ids that a full pull must not queue
  // even though it did not receive them.
  std::expected<void, SyncError> pull(IdSet spared = {}, PullLimits limits = {}) {
    return run(pull_changes(PullInputs{
        .db = db_, .api = api_, .epoch = epoch(), .due_iso = due, .spared = std::move(spared), .limits = limits}));
  }
  // Put back for the next push: 'pending' with one upsert due at `due`.
  bool requeued(const std::string& id) {
    return status_of(id) == "pending" &&
           count("SELECT count(*) FROM sync_queue WHERE op = 'upsert' AND attempts = 0 AND next_attempt_at = '" +
                 std::string(due) + "' AND entity_id = '" + id + "'") == 1;
  }
  // Passed as `due_iso` and compared as exact text in requeued(), so both must use this one
  // constant.
  static constexpr const char* due = "2026-05-28T00:00:00.000Z";
  // A stored value makes the next pull start there instead of from the beginning; tests that want
  // a full pull leave it out.
  void store_cursor(const std::string& value) {
    exec(db_, "INSERT INTO kv (key, value) VALUES ('sync.cursor', '" + value + "')");
  }
  bool exists(const std::string& id) { return count("SELECT count(*) FROM history WHERE id = '" + id + "'") == 1; }
  std::string text_of(const std::string& id) {
    return query_text(db_, "SELECT original_text FROM history WHERE id = '" + id + "'");
  }
};

TEST_F(PullTest, AFullPullSendsAgainTheSyncedRowsItDidNotReceive) {
  for (const char* status : {"synced", "pending", "failed", "local_only"})
    add({.id = status, .sync_status = status});
  add({.id = "synced-queued", .sync_status = "synced"});
  queue("synced-queued");
  add({.id = "kept", .sync_status = "synced"});
  // "kept" arrives only on the second page, so the received ids must be gathered over all pages
  // before any row counts as absent.
  api_.pages = {page({upsert("new")}, "c1", true), page({upsert("kept")}, "c2")};
  ASSERT_TRUE(pull());
  ASSERT_EQ(api_.cursors_asked.size(), 2u);
  EXPECT_EQ(api_.cursors_asked[0], std::nullopt);
  EXPECT_EQ(api_.cursors_asked[1], "c1");
  EXPECT_EQ(cursor(), "c2");
  for (const char* id : {"synced", "pending", "failed", "local_only", "synced-queued", "kept", "new"})
    EXPECT_TRUE(exists(id)) << id;
  EXPECT_TRUE(requeued("synced"));
  EXPECT_EQ(status_of("new"), "synced");
  EXPECT_EQ(status_of("kept"), "synced");
  EXPECT_EQ(status_of("failed"), "failed");
  EXPECT_EQ(status_of("local_only"), "local_only");
  // One entry is the one "synced-queued" already had, the other was made for "synced". The
  // pending, failed and local_only rows were not received either, but only synced rows are sent
  // again.
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 2);
}

// A service that lost or misrouted the account demands a reset and then
// lists nothing: the history stays, and every synced row goes back to it.
TEST_F(PullTest, AResetFollowedByAnEmptyFeedDeletesNothing) {
  for (int i = 0; i < 40; ++i) add({.id = "row-" + std::to_string(i), .sync_status = "synced"});
  store_cursor("c0");
  // The stored c0 would make this pull incremental; the reset makes it full. It then receives 0 of
  // 40 ids, so all 40 rows turn pending with one upsert each.
  api_.pages = {reset_page(), page({}, std::nullopt)};
  ASSERT_TRUE(pull());
  EXPECT_EQ(count("SELECT count(*) FROM history"), 40);
  EXPECT_EQ(count("SELECT count(*) FROM history WHERE sync_status = 'pending'"), 40);
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue WHERE op = 'upsert' AND next_attempt_at = '" + std::string(due) +
                  "'"),
            40);
}

// A feed read from a cursor lists only what changed since, so the absence of "s" says nothing
// about whether the service holds it. Queuing it here would upload unchanged rows on every pull.
TEST_F(PullTest, APullFromAStoredCursorQueuesNothing) {
  add({.id = "s", .sync_status = "synced"});
  add({.id = "named", .sync_status = "synced"});
  store_cursor("c0");
  api_.pages = {page({remove("named")}, "c1")};
  ASSERT_TRUE(pull());
  EXPECT_EQ(api_.cursors_asked.at(0), "c0");
  EXPECT_EQ(status_of("s"), "synced");
  EXPECT_FALSE(exists("named"));
  // The delete came from the service, so applying it must not queue a delete to send back.
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
}

TEST_F(PullTest, AResetStartsOverAndOnlyIdsReceivedAfterItCount) {
  for (const char* id : {"before", "after", "other"}) add({.id = id, .sync_status = "synced"});
  store_cursor("c0");
  // The requests ask from c0, then c1, then with no cursor. "before" was received ahead of the
  // reset, which empties the set of received ids, so it is queued just like "other", which never
  // came.
  api_.pages = {page({upsert("before")}, "c1", true), reset_page({upsert("in-reset")}),
                page({upsert("after")}, "c9")};
  ASSERT_TRUE(pull());
  ASSERT_EQ(api_.cursors_asked.size(), 3u);
  EXPECT_EQ(api_.cursors_asked[2], std::nullopt);
  EXPECT_FALSE(exists("in-reset"));
  EXPECT_TRUE(requeued("before"));
  EXPECT_TRUE(requeued("other"));
  EXPECT_EQ(status_of("after"), "synced");
  EXPECT_EQ(cursor(), "c9");
}

// The old cursor must not survive: keeping c0 would read the same stretch of the feed again, while
// none at all makes the next pull a full one.
TEST_F(PullTest, ALastPageWithoutCursorForgetsTheStoredOne) {
  store_cursor("c0");
  api_.pages = {page({}, std::nullopt)};
  ASSERT_TRUE(pull());
  EXPECT_EQ(cursor(), "<none>");
}

// A queued local upsert shields its row from a remote upsert, as the "queued locally" case below
// shows, but not from a remote delete. The row, its AI result and its queue entry go together,
// leaving nothing that could upload the row again.
TEST_F(PullTest, ARemoteDeleteWinsOverALocalEdit) {
  add_queued("h");
  add_ai_result("r", "h", "c");
  store_cursor("c0");
  api_.pages = {page({remove("h")}, "c1")};
  ASSERT_TRUE(pull());
  EXPECT_FALSE(exists("h"));
  EXPECT_EQ(count("SELECT count(*) FROM ai_results"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
}

TEST_F(PullTest, UpsertsOfExistingRows) {
  struct Case {
    const char* name;
    const char* local_updated_at;
    bool queued;
    bool columns_taken;
    bool results_taken;
  };
  // The remote record is dated 1 March in each case. Columns and AI results are decided
  // separately: a remote date equal to or later than the local one takes the columns, while the
  // results are replaced even by an earlier record. A queue entry protects both, because the local
  // version has yet to be sent.
  for (const Case& c : {Case{"later remote", "2026-02-01T00:00:00.000Z", false, true, true},
                        Case{"equal", "2026-03-01T00:00:00.000Z", false, true, true},
                        Case{"earlier remote", "2026-04-01T00:00:00.000Z", false, false, true},
                        Case{"queued locally", "2026-02-01T00:00:00.000Z", true, false, false}}) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM history; DELETE FROM sync_queue; DELETE FROM kv;");
    add({.id = "h", .updated_at = c.local_updated_at, .sync_status = "synced", .original = "local"});
    if (c.queued) queue("h");
    add_ai_result("old", "h", "c");
    api_.pages = {page({upsert("h", "2026-03-01T00:00:00.000Z",
                               {{"createdAt", "2030-01-01T00:00:00.000Z"},
                                {"sttEngine", "other"},
                                {"aiResults", {{{"id", "new"}, {"text", "t"}}}}})},
                       std::nullopt)};
    ASSERT_TRUE(pull());
    EXPECT_EQ(text_of("h"), c.columns_taken ? "remote h" : "local");
    // Creation time and speech engine stay as the row was first stored, even where the text is
    // taken: the record says 2030 and "other", and neither shows up.
    EXPECT_EQ(query_text(db_, "SELECT created_at FROM history"), "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(query_text(db_, "SELECT stt_engine FROM history"), "google-cloud");
    EXPECT_EQ(query_text(db_, "SELECT group_concat(id) FROM ai_results"), c.results_taken ? "new" : "old");
    // Every case keeps the row: its id was received.
    EXPECT_TRUE(exists("h"));
  }
}

// The tombstone dates from 1 February and the record from 1 March, and no local delete is waiting
// to be sent, so the later remote version brings the row back.
TEST_F(PullTest, AnUpsertRestoresATombstoneWithoutQueueEntry) {
  add({.id = "h",
       .updated_at = "2026-02-01T00:00:00.000Z",
       .sync_status = "synced",
       .deleted_at = "2026-02-01T00:00:00.000Z"});
  api_.pages = {page({upsert("h")}, std::nullopt)};
  ASSERT_TRUE(pull());
  EXPECT_EQ(query_text(db_, "SELECT deleted_at FROM history WHERE id = 'h'"), "");
}

TEST_F(PullTest, AnUnstorableRecordSkipsItselfNotThePage) {
  add({.id = "bad-type", .sync_status = "synced", .original = "local"});
  add({.id = "no-created", .sync_status = "synced", .original = "local"});
  // Three records cannot be stored: an unknown type, a null createdAt and a numeric updatedAt.
  // Good ones stand before and after them, so a loop that stopped at the first bad one would miss
  // "last".
  api_.pages = {page({upsert("first"), upsert("bad-type", "2026-03-01T00:00:00.000Z", {{"type", "VOICE"}}),
                      upsert("no-created", "2026-03-01T00:00:00.000Z", {{"createdAt", nullptr}}),
                      upsert("no-updated", "2026-03-01T00:00:00.000Z", {{"updatedAt", 5}}),
                      upsert("language-null", "2026-03-01T00:00:00.000Z", {{"language", nullptr}}), upsert("last")},
                     "c1")};
  ASSERT_TRUE(pull());
  // The cursor moves past the skipped records. If it stayed behind, each later pull would meet the
  // same bad record again.
  EXPECT_EQ(cursor(), "c1");
  for (const char* id : {"first", "last", "language-null"}) EXPECT_TRUE(exists(id)) << id;
  EXPECT_FALSE(exists("no-updated"));
  // Skipped, yet received: the full pull does not send them again.
  EXPECT_EQ(text_of("bad-type"), "local");
  EXPECT_EQ(text_of("no-created"), "local");
  EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
  // A null language does not make the record unstorable; the row gets "mn-MN" in its place.
  EXPECT_EQ(query_text(db_, "SELECT language FROM history WHERE id = 'language-null'"), "mn-MN");
}

TEST_F(PullTest, AConstraintErrorSkipsOnlyThatChange) {
  add({.id = "h"});
  // A constraint that no check before the write foresees.
  exec(db_,
       "CREATE TRIGGER no_lower BEFORE INSERT ON ai_results WHEN new.text = 'refuse' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  api_.pages = {page({upsert("a", "2026-03-01T00:00:00.000Z", {{"aiResults", {{{"id", "x"}, {"text", "refuse"}}}}}),
                      upsert("b")},
                     "c1")};
  ASSERT_TRUE(pull());
  // A change is stored whole or not at all: when the insert of its result aborts, the history row
  // of "a" does not stay behind without it, while "b" from the same page is kept.
  EXPECT_FALSE(exists("a"));
  EXPECT_TRUE(exists("b"));
}

// The upsert for "h" names a result id that "owner" already holds. A write keyed on the id alone
// would take the result away from "owner", so neither its history_id nor its text may change.
TEST_F(PullTest, AiResultsNeverMoveToAnotherRow) {
  add({.id = "owner", .sync_status = "pending"});
  queue("owner");
  add_ai_result("shared", "owner", "c");
  api_.pages = {
      page({upsert("h", "2026-03-01T00:00:00.000Z",
                   {{"aiResults",
                     {{{"id", "shared"}, {"text", "stolen"}}, {{"text", "no id 1"}}, {{"text", "no id 2"}}}}})},
           std::nullopt)};
  ASSERT_TRUE(pull());
  EXPECT_EQ(query_text(db_, "SELECT history_id || ':' || text FROM ai_results WHERE id = 'shared'"),
            "owner:text shared");
  // Both id-less results name the same row: the later one replaces the first.
  EXPECT_EQ(query_text(db_, "SELECT history_id || ':' || text FROM ai_results WHERE id = ''"), "h:no id 2");
}

TEST_F(PullTest, MalformedChangesAreSkipped) {
  // Each bad entry breaks a different expectation: not an object, no op, an unknown op, a numeric
  // id in a delete, an upsert without a record, and a record with a numeric id. Only "ok" leaves a
  // row, hence the count of 1.
  api_.pages = {page({json::Json(5), json::Json{{"id", "x"}}, json::Json{{"op", "rename"}, {"id", "x"}},
                      json::Json{{"op", "delete"}, {"id", 7}}, json::Json{{"op", "upsert"}},
                      json::Json{{"op", "upsert"}, {"transcription", {{"id", 3}}}}, upsert("ok")},
                     "c1")};
  ASSERT_TRUE(pull());
  EXPECT_EQ(count("SELECT count(*) FROM history"), 1);
}

TEST_F(PullTest, EndlessFeedsEndThePullWithoutRequeue) {
  struct Case {
    const char* name;
    std::vector<FakeSyncApi::PageReply> pages;
    const char* error;
    std::size_t requests;
  };
  const PullLimits limits{.max_pages = 3, .max_resets = 2};
  // With max_pages 3, three pages that promise more end the pull, and "d", which would have
  // finished it, is never requested. With max_resets 2, two resets are followed and the third is
  // the error.
  const std::vector<Case> cases{
      {"pages", {page({}, "a", true), page({}, "b", true), page({}, "c", true), page({}, "d")}, "too many pages", 3},
      {"resets", {reset_page(), reset_page(), reset_page()}, "too many resets", 3},
      {"no cursor", {page({upsert("x")}, std::nullopt, true)}, "no cursor to continue", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM history; DELETE FROM kv;");
    add({.id = "s", .sync_status = "synced"});
    api_.cursors_asked.clear();
    // Replaces whatever the previous case left unasked, such as page "d", which would otherwise
    // answer this case's first request.
    api_.pages.assign(c.pages.begin(), c.pages.end());
    EXPECT_EQ(pull({}, limits).error(), SyncError::failed(c.error));
    EXPECT_EQ(api_.cursors_asked.size(), c.requests);
    // A pull cut short has not seen the whole feed, so a missing id proves nothing yet; queuing
    // must wait until the last page has been read.
    EXPECT_EQ(status_of("s"), "synced");
    EXPECT_EQ(count("SELECT count(*) FROM sync_queue"), 0);
    // The missing cursor is noticed before the page is stored, so its upsert of "x" leaves no row.
    EXPECT_FALSE(exists("x"));
  }
}

TEST_F(PullTest, RowsThisCyclesPushSettledAreNotSentAgain) {
  add({.id = "just-pushed", .sync_status = "synced"});
  add({.id = "old", .sync_status = "synced"});
  // Neither id is received, and only the spared one keeps its status. Without `spared`, a row the
  // push had just uploaded would be queued and uploaded a second time.
  ASSERT_TRUE(pull({"just-pushed"}));
  EXPECT_EQ(status_of("just-pushed"), "synced");
  EXPECT_TRUE(requeued("old"));
}

TEST_F(PullTest, APageTooLargeIsAskedForAgainWithFewerChanges) {
  struct Case {
    const char* name;
    int too_large;  // replies too large before the first that reads
    std::vector<int> limits;
    std::optional<SyncError> error;
  };
  // Each refusal halves the limit with whole-number division, so 25 becomes 12 and 3 becomes 1.
  // The smaller limit stays for the following page, which is why the last number repeats in the
  // first two cases. In the third, eight requests from 200 down to 1 all fail, and with nothing
  // left to halve the pull gives up.
  const std::vector<Case> cases{
      {"halved once", 1, {200, 100, 100}, std::nullopt},
      {"down to one", 7, {200, 100, 50, 25, 12, 6, 3, 1, 1}, std::nullopt},
      {"one change alone too large", 9, {200, 100, 50, 25, 12, 6, 3, 1}, SyncError::reply_too_large()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(db_, "DELETE FROM history; DELETE FROM kv;");
    store_cursor("c0");
    api_.limits_asked.clear();
    api_.pages.clear();
    for (int i = 0; i < c.too_large; ++i) api_.pages.push_back(std::unexpected(SyncError::reply_too_large()));
    api_.pages.push_back(page({upsert("a")}, "c1", true));
    api_.pages.push_back(page({upsert("b")}, "c2"));
    auto pulled = pull();
    EXPECT_EQ(api_.limits_asked, c.limits);
    if (c.error) {
      EXPECT_EQ(pulled.error(), *c.error);
      EXPECT_EQ(pulled.error().kind, SyncError::Kind::Failed);
      // No page was stored, so the cursor still points before the oversized change and the next
      // pull meets it again.
      EXPECT_EQ(cursor(), "c0");
    } else {
      EXPECT_TRUE(pulled);
      EXPECT_TRUE(exists("a") && exists("b"));
      EXPECT_EQ(cursor(), "c2");
    }
  }
}

TEST_F(PullTest, AFailedFetchEndsThePullWithItsError) {
  add({.id = "s", .sync_status = "synced"});
  for (const auto& error :
       {SyncError::offline(), SyncError::cloud_history_off(), SyncError::failed("INTERNAL_ERROR")}) {
    // The first page is stored along with its cursor before the second is fetched, so the failure
    // costs only the second page and the next pull can resume from c1.
    api_.pages = {page({upsert("a")}, "c1", true), std::unexpected(error)};
    EXPECT_EQ(pull().error(), error);
    EXPECT_TRUE(exists("a"));
    EXPECT_TRUE(exists("s"));
    EXPECT_EQ(cursor(), "c1");
    // Clears the c1 just stored, so that each error is tried on a pull without a cursor.
    exec(db_, "DELETE FROM kv");
  }
  // Not even cloud_history_off from a fetch changes a row's status here, whereas the same error
  // during a push marks the rows local_only.
  EXPECT_EQ(count("SELECT count(*) FROM history WHERE sync_status = 'local_only'"), 0);
}

TEST_F(PullTest, SwitchedOffWhileAPageIsOutNothingIsWritten) {
  add({.id = "s", .sync_status = "synced"});
  // Switches cloud history off between the request and its reply. The epoch given to the pull is
  // older than this switch, so the page that then arrives must be dropped, along with its cursor.
  api_.during_fetch = [this]() -> runtime::Task<void> {
    (void)co_await set_cloud_history_local(db_, false, clock_);
  };
  api_.pages = {page({upsert("a")}, "c1")};
  EXPECT_EQ(pull().error(), SyncError::cloud_history_off());
  EXPECT_FALSE(exists("a"));
  EXPECT_TRUE(exists("s"));
  EXPECT_EQ(cursor(), "<none>");
}

}  // namespace
}  // namespace tv::sync::testing
