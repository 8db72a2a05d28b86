/*
 * Covers both directions of a transcription record. The first half writes history and ai_results
 * rows and checks the JSON that transcription_json builds from them, including its order, limits
 * and character count. The second half feeds JSON to read_transcription and checks which values
 * are taken and which fall back to defaults. Only the first half needs the database.
 */
#include "sync/transcription.hpp"

#include "json/write.hpp"
#include "sync/sync_fixture.hpp"

#include <gtest/gtest.h>

namespace tv::sync::testing {
namespace {

class TranscriptionTest : public SyncTest {
 protected:
  // An empty result means that there is no record to send, whereas a database error throws.
  // Without that split, a failing query would satisfy the tests that expect no record.
  std::optional<BuiltTranscription> build(const std::string& id) {
    auto job = [this, id](SQLite::Database& c) -> std::expected<std::optional<BuiltTranscription>, db::DbError> {
      return transcription_json(c, id, context_);
    };
    auto built = run(db_.call(std::move(job)));
    if (!built) throw std::runtime_error(built.error().message);
    return std::move(*built);
  }
};

TEST_F(TranscriptionTest, RecordCarriesEveryMemberInByteOrder) {
  // Several columns travel under other names: mode becomes type and operation becomes
  // processingType. Every column has a value, so no member can be null by accident.
  exec(db_,
       "INSERT INTO history (id, created_at, updated_at, mode, original_text, processed_text, operation, "
       "processing_status, ai_model, stt_engine, word_count, audio_duration_ms, language, sync_status) VALUES "
       "('h1', '2026-01-01T00:00:00.000Z', '2026-01-02T00:00:00.000Z', 'AI', 'сайн уу', 'Сайн уу?', 'rewrite', "
       "'done', 'model-1', 'google-cloud', 2, 900, 'mn-MN', 'pending')");
  exec(db_,
       "INSERT INTO ai_results (id, history_id, operation, tone, text, model, selected, edited, created_at) VALUES "
       "('r1', 'h1', 'rewrite', 'formal', 'Сайн уу?', 'model-1', 1, 0, '2026-01-01T00:00:01.000Z')");
  auto built = build("h1");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->updated_at, "2026-01-02T00:00:00.000Z");
  // charCount has no column of its own. "сайн уу" has 7 characters and the processed text 8, so
  // the expected 7 shows that the original text is counted. The 1 and 0 of selected and edited
  // become true and false.
  EXPECT_EQ(json::write(json::Json(built->record)),
            R"({"aiModel":"model-1","aiResults":[{"createdAt":"2026-01-01T00:00:01.000Z","edited":false,"id":"r1",)"
            R"("model":"model-1","operation":"rewrite","selected":true,"text":"Сайн уу?","tone":"formal"}],)"
            R"("appVersion":"0.3.1","audioDurationMs":900,"charCount":7,"createdAt":"2026-01-01T00:00:00.000Z",)"
            R"("id":"h1","language":"mn-MN","originalText":"сайн уу","platform":"linux","processedText":"Сайн уу?",)"
            R"("processingStatus":"done","processingType":"rewrite","sttEngine":"google-cloud","type":"AI",)"
            R"("updatedAt":"2026-01-02T00:00:00.000Z","wordCount":2})");
}

TEST_F(TranscriptionTest, NullColumnsArePresentAsNull) {
  add({.id = "h1"});
  auto built = build("h1");
  ASSERT_TRUE(built);
  // add does not fill these columns. The key is checked for presence first, because a receiver can
  // tell a null member from a missing one.
  for (const char* key : {"processedText", "processingType", "aiModel", "audioDurationMs"}) {
    ASSERT_TRUE(built->record.contains(key)) << key;
    EXPECT_TRUE(built->record[key].is_null()) << key;
  }
  // Without AI results the member is an empty array, not null.
  EXPECT_EQ(built->record["aiResults"], GenericJson::array());
}

TEST_F(TranscriptionTest, SendsTheSixteenOldestAiResultsOldestFirst) {
  add({.id = "h1"});
  // Inserted newest first, so the order must come from created_at.
  for (int i = 20; i >= 1; --i) {
    // The seconds are padded to two digits because the times are text: "09" sorts before "10",
    // while "9" would sort after it.
    add_ai_result("r" + std::to_string(i), "h1", fmt::format("2026-01-01T00:00:{:02}.000Z", i));
  }
  auto built = build("h1");
  ASSERT_TRUE(built);
  const auto& results = built->record["aiResults"];
  // Of twenty results, r17 to r20 are left out, so the limit drops the newest ones.
  ASSERT_EQ(results.size(), 16u);
  EXPECT_EQ(results.front()["id"], "r1");
  EXPECT_EQ(results.back()["id"], "r16");
}

TEST_F(TranscriptionTest, CharCountIsInCodePoints) {
  struct Case {
    std::string text;
    std::int64_t count;
  };
  // Bytes would give other numbers: the emoji is four bytes in UTF-8 but one code point, and
  // "Монгол хэлээр" is 25 bytes but 13 code points.
  for (const Case& c : {Case{"Монгол хэлээр", 13}, Case{"😀", 1}, Case{"a😀б", 3}, Case{"", 0}}) {
    EXPECT_EQ(code_point_count(c.text), c.count) << c.text;
  }
  add({.id = "h1", .original = "Монгол хэлээр"});
  EXPECT_EQ(build("h1")->record["charCount"], 13);
}

TEST_F(TranscriptionTest, NoRecordForAMissingOrDeletedRow) {
  // A row marked as deleted is still in the table, yet it gives the same empty result as an id
  // that was never there.
  add({.id = "gone", .deleted_at = "2026-02-01T00:00:00.000Z"});
  EXPECT_FALSE(build("gone"));
  EXPECT_FALSE(build("never"));
}

TEST(ReadTranscriptionTest, MissingOrMistypedMembersTakeTheirDefaults) {
  // Only the id is indispensable, as the two refusals below show: a number as id or a value that
  // is not an object gives no record.
  auto record = read_transcription(json::Json::parse(R"({"id":"h1","createdAt":"c","updatedAt":"u"})"));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->mode, "FREE");
  EXPECT_EQ(record->stt_engine, "chrome-web-speech");
  EXPECT_EQ(record->language, "mn-MN");
  EXPECT_EQ(record->processing_status, "none");
  EXPECT_EQ(record->original_text, "");
  EXPECT_FALSE(record->processed_text);
  // A missing list stays distinct from an empty one, so a caller can tell that nothing was said
  // about AI results.
  EXPECT_FALSE(record->ai_results);

  EXPECT_FALSE(read_transcription(json::Json::parse(R"({"id":5})")));
  EXPECT_FALSE(read_transcription(json::Json::parse(R"([1])")));
}

TEST(ReadTranscriptionTest, OnlyWholeSigned64BitNumbersAreIntegers) {
  struct Case {
    const char* value;
    std::int64_t word_count;
    std::optional<std::int64_t> duration;
  };
  // Each value is put into both members to show their different defaults: 0 for the word count,
  // nothing for the duration. 12.0 is refused although it is whole, and 9223372036854775808, one
  // above the signed maximum, gives the default instead of wrapping to a negative number.
  for (const Case& c : {Case{"12", 12, 12}, Case{"12.0", 0, std::nullopt}, Case{R"("12")", 0, std::nullopt},
                        Case{"null", 0, std::nullopt}, Case{"9223372036854775808", 0, std::nullopt},
                        Case{"9223372036854775807", INT64_MAX, INT64_MAX}, Case{"-3", -3, -3}}) {
    auto record = read_transcription(
        json::Json::parse(fmt::format(R"({{"id":"h1","wordCount":{0},"audioDurationMs":{0}}})", c.value)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->word_count, c.word_count) << c.value;
    EXPECT_EQ(record->audio_duration_ms, c.duration) << c.value;
  }
}

TEST(ReadTranscriptionTest, AiResultsDefaultMemberByMember) {
  // The 7 is not an object but still yields an entry with defaults, so the list keeps its length
  // and positions.
  auto record = read_transcription(json::Json::parse(R"({"id":"h1","aiResults":[{"text":"t","selected":true},7]})"));
  ASSERT_TRUE(record && record->ai_results);
  ASSERT_EQ(record->ai_results->size(), 2u);
  const auto& first = (*record->ai_results)[0];
  EXPECT_EQ(first.id, "");
  EXPECT_EQ(first.text, "t");
  EXPECT_TRUE(first.selected);
  EXPECT_FALSE(first.edited);
  EXPECT_EQ((*record->ai_results)[1].text, "");
}

}  // namespace
}  // namespace tv::sync::testing
