/*
 * Checks how history is read back: newest first, in pages joined by a cursor of the form
 * "created_at|id", optionally narrowed by a search. Rows go in through the fixture's add, and list
 * returns a page or throws. The last tests need no database and cover the two steps before the
 * query, splitting the search into tokens and reading the query from JSON.
 */
#include "history/list.hpp"
#include "history_fixture.hpp"
#include "json/write.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

namespace tv::history {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Second 75 gives 10:01:15. The fixed width makes text order equal time order, which holds for
// values below 3600.
std::string at_second(int second) {
  return fmt::format("2026-03-01T10:{:02}:{:02}.000Z", second / 60, second % 60);
}

class ListHistoryTest : public HistoryTest {
 protected:
  // Rows r000, r001, ... one second apart, the last one newest.
  void add_many(int count) {
    // One transaction round the inserts saves a commit for each row.
    exec(db_, "BEGIN");
    for (int i = 0; i < count; ++i) add({.id = fmt::format("r{:03}", i), .created_at = at_second(i)});
    exec(db_, "COMMIT");
  }

  // Throws on failure so that tests can use the page directly. The test that expects an error
  // calls list_history itself.
  HistoryPage list(HistoryQuery query) {
    auto page = run(list_history(db_, std::move(query)));
    if (!page) throw std::runtime_error(page.error().message);
    return std::move(*page);
  }

  static std::vector<std::string> ids(const HistoryPage& page) {
    std::vector<std::string> out;
    for (const auto& item : page.items) out.push_back(item.id);
    return out;
  }
};

TEST_F(ListHistoryTest, FirstPageHoldsTheFiftyNewestAndTheCursorContinues) {
  // Rows r000 to r050 exist, so the first page runs from r050 down to r001. The cursor names the
  // last row returned, not the next one, and the second page starts strictly after it.
  add_many(51);
  const HistoryPage first = list({});
  ASSERT_EQ(first.items.size(), 50u);
  EXPECT_EQ(first.items.front().id, "r050");
  EXPECT_EQ(first.items.back().id, "r001");
  EXPECT_EQ(first.next_cursor, at_second(1) + "|r001");

  const HistoryPage second = list({.cursor = first.next_cursor});
  EXPECT_THAT(ids(second), ElementsAre("r000"));
  EXPECT_EQ(second.next_cursor, std::nullopt);
}

TEST_F(ListHistoryTest, PageSizeIsBoundedAndTheCursorOnlySetWhenMoreRowsExist) {
  // More rows than the largest page of 200, so each limit below leaves some over and must give a
  // cursor. A limit of 0 is raised to 1 and anything above 200 is cut to 200.
  add_many(205);
  struct Case {
    std::optional<std::uint32_t> limit;
    std::size_t rows;
  };
  for (const Case& k :
       {Case{0, 1}, Case{1, 1}, Case{200, 200}, Case{201, 200}, Case{1000, 200}, Case{4294967295u, 200}}) {
    const HistoryPage page = list({.limit = k.limit});
    EXPECT_EQ(page.items.size(), k.rows) << *k.limit;
    EXPECT_TRUE(page.next_cursor.has_value());
  }
  // Exactly as many rows as the page size left: no cursor; one more: a cursor.
  const std::string bound = at_second(3) + "|r003";
  EXPECT_EQ(list({.cursor = bound, .limit = 3}).next_cursor, std::nullopt);
  // After r003 exactly r002, r001 and r000 are left, which fill the page. After r004 there are
  // four: the page holds r003, r002 and r001, and the cursor points at r001 because r000 remains.
  EXPECT_EQ(list({.cursor = at_second(4) + "|r004", .limit = 3}).next_cursor, at_second(1) + "|r001");
}

TEST_F(ListHistoryTest, RowsOfTheSameTimeAreOrderedAndPagedById) {
  // Three rows share one time, so with pages of one row the cursor falls between them. The time
  // alone would skip or repeat rows; the id, in descending order, decides.
  for (const char* id : {"b", "c", "a"}) add({.id = id, .created_at = at_second(7)});
  add({.id = "z", .created_at = at_second(6)});
  std::vector<std::string> seen;
  std::optional<std::string> cursor;
  do {
    const HistoryPage page = list({.cursor = cursor, .limit = 1});
    for (const auto& id : ids(page)) seen.push_back(id);
    cursor = page.next_cursor;
  } while (cursor);
  EXPECT_THAT(seen, ElementsAre("c", "b", "a", "z"));
}

TEST_F(ListHistoryTest, CursorWithoutSeparatorActsLikeNoCursor) {
  add_many(3);
  EXPECT_THAT(ids(list({.cursor = "2026-03-01T10:00:01.000Z"})), ElementsAre("r002", "r001", "r000"));
  // A made-up cursor is used as it is.
  EXPECT_THAT(ids(list({.cursor = "2026-03-01T10:00:01.000Z|"})), ElementsAre("r000"));
  // Cursors are compared as text. An empty id has no id below it, so the cursor above shuts out
  // r001 at its own time and leaves r000. "0" sorts before "2026", so here nothing is older.
  EXPECT_THAT(ids(list({.cursor = "0|x"})), ElementsAre());
}

TEST_F(ListHistoryTest, TombstonesNeverAppear) {
  add({.id = "live", .original = "сайн уу"});
  // The tombstone keeps its text here, so a search can leave it out only because it is marked
  // deleted.
  add({.id = "gone", .original = "сайн уу", .sync_status = "pending", .deleted = true});
  EXPECT_THAT(ids(list({})), ElementsAre("live"));
  EXPECT_THAT(ids(list({.search = "сайн"})), ElementsAre("live"));
}

TEST_F(ListHistoryTest, SearchMatchesWordPrefixesInEitherText) {
  add({.id = "greeting", .created_at = at_second(1), .original = "Сайн байна уу, найзаа"});
  add({.id = "english", .created_at = at_second(2), .original = "rough notes", .processed = "Hello world, friends"});
  add({.id = "other", .created_at = at_second(3), .original = "өөр зүйл", .processed = "nothing here"});
  struct Case {
    std::string search;
    std::vector<std::string> found;
  };
  // Each word must match the start of some word in the row, but the words may sit in different
  // texts: "NOT hello" finds "notes" in the original and "Hello" in the processed text. "hello
  // nothing" finds nothing because the two words belong to different rows. A search without
  // letters or digits lists everything.
  const std::vector<Case> cases{
      {"сай", {"greeting"}},
      {"САЙН бай", {"greeting"}},
      {"hello, wor", {"english"}},  // only through the processed text
      {"\"wor\"ld", {"english"}},
      {"hello nothing", {}},
      {"   ", {"other", "english", "greeting"}},
      {"?! ... --", {"other", "english", "greeting"}},
      {"", {"other", "english", "greeting"}},
      {"NOT hello", {"english"}},  // operators are words like any other: "notes"
      {"\") OR (\"", {}},
      {"зүйл*", {"other"}},
  };
  for (const auto& k : cases) {
    EXPECT_THAT(ids(list({.search = k.search})), ElementsAreArray(k.found)) << k.search;
  }
}

TEST_F(ListHistoryTest, ItemJsonHasEveryKeyInOrderWithNulls) {
  add({.id = "plain", .created_at = "2026-03-01T10:00:00.000Z", .original = "сайн"});
  // Gives updatedAt a value of its own, since add stores the same time in both columns and a
  // mix-up would not show.
  exec(db_, "UPDATE history SET updated_at = '2026-03-02T00:00:00.000Z' WHERE id = 'plain'");
  const HistoryPage page = list({});
  EXPECT_EQ(json::write(history_page_json(page)),
            R"({"items":[{"id":"plain","createdAt":"2026-03-01T10:00:00.000Z",)"
            R"("updatedAt":"2026-03-02T00:00:00.000Z","mode":"FREE","originalText":"сайн",)"
            R"("processedText":null,"operation":null,"sttEngine":"google-direct","language":"mn-MN",)"
            R"("wordCount":1,"audioDurationMs":null,"syncStatus":"local_only"}],"nextCursor":null})");
}

TEST_F(ListHistoryTest, StoredValueOfTheWrongTypeFailsTheWholePage) {
  add({.id = "good", .created_at = at_second(2)});
  add({.id = "bad", .created_at = at_second(1)});
  // SQLite keeps text that is not a number as text even in a numeric column, so the update
  // succeeds and the error appears only on reading. The bad row is the older one: a good row read
  // before it does not save the page.
  exec(db_, "UPDATE history SET word_count = 'many' WHERE id = 'bad'");
  auto page = run(list_history(db_, {}));
  ASSERT_FALSE(page.has_value());
  EXPECT_EQ(page.error().kind, db::DbErrorKind::Sqlite);
  EXPECT_THAT(page.error().message, ::testing::HasSubstr("word_count"));
}

TEST(FtsQueryTokensTest, KeepsOnlyLettersAndDigitsOfEachWord) {
  // Spaces, including the no-break space, separate words; other characters are dropped without
  // splitting, so "don't" becomes dont and "stop-2" becomes stop2. The quotes make FTS5 take a
  // token as plain text, not as an operator, and the star asks for a prefix match.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"hello, wor", {R"("hello"*)", R"("wor"*)"}},
      {"  сайн\u00a0байна  ", {R"("сайн"*)", R"("байна"*)"}},
      {"don't stop-2", {R"("dont"*)", R"("stop2"*)"}},
      {"\"quoted\" *star* (paren)", {R"("quoted"*)", R"("star"*)", R"("paren"*)"}},
      {"... !!! --", {}},
      {"", {}},
  };
  for (const auto& [search, tokens] : cases) EXPECT_EQ(fts_query_tokens(search), tokens) << search;
}

TEST(HistoryQueryReadTest, ReadsTheQueryArgument) {
  struct Case {
    const char* text;
    bool readable;
    HistoryQuery expected = {};
  };
  // Null counts as absent and unknown keys are ignored. The limit must be a whole number that fits
  // 32 bits, so 4294967295 is read and 4294967296 refused. A repeated key refuses the whole
  // argument, as does anything but an object.
  const std::vector<Case> cases{
      {"{}", true},
      {R"({"cursor":null,"limit":null,"search":null,"other":[1]})", true},
      {R"({"cursor":"a|b","limit":0,"search":"сай"})", true, {.cursor = "a|b", .limit = 0, .search = "сай"}},
      {R"({"limit":4294967295})", true, {.limit = 4294967295u}},
      {R"({"limit":4294967296})", false},
      {R"({"limit":-1})", false},
      {R"({"limit":1.5})", false},
      {R"({"limit":"5"})", false},
      {R"({"cursor":5})", false},
      {R"({"search":true})", false},
      {R"({"limit":1,"limit":2})", false},
      {R"([])", false},
      {R"(null)", false},
  };
  for (const auto& k : cases) {
    auto doc = json::parse(k.text);
    // Even the refused cases are valid JSON, so the refusal comes from history_query_from_json and
    // not from the parser.
    ASSERT_TRUE(doc.has_value()) << k.text;
    auto query = history_query_from_json(*doc, doc->value());
    ASSERT_EQ(query.has_value(), k.readable) << k.text;
    if (!query) continue;
    EXPECT_EQ(query->cursor, k.expected.cursor) << k.text;
    EXPECT_EQ(query->limit, k.expected.limit) << k.text;
    EXPECT_EQ(query->search, k.expected.search) << k.text;
  }
}

}  // namespace
}  // namespace tv::history
