/*
 * Checks how the synced part of the settings becomes a Preferences record, is written as JSON and
 * is read back. A record comes from one Settings in full, or from two as a patch of what changed,
 * and preferences_json writes both alike, leaving absent members out. Two readers take text back:
 * read_preferences fails the whole text on one bad member, while read_preferences_reply also needs
 * a revision and drops a bad member alone, listing its name and the reason in skipped. Throughout,
 * an absent member is not the same as one that holds its default.
 */
#include "remote/preferences_json.hpp"
#include "support/stored_members.hpp"

#include <gmock/gmock.h>

namespace tv::remote {
namespace {

using settings::Activation;
using settings::InjectMethod;
using settings::Settings;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(PreferencesTest, FromSettingsCarriesTheSyncedMembersOnly) {
  const std::string defaults = preferences_json(preferences_from_settings(Settings{}));
  for (const char* local : {"injectMethod", "basicShortcut", "aiShortcut", "onboarded"}) {
    EXPECT_THAT(defaults, Not(HasSubstr(local)));
  }
  Settings s;
  s.last_ai_operation = "rewrite";
  // Far above the 2000 at which the reply reader caps tailMs: that limit applies to what comes in,
  // not to what is sent.
  s.tail_ms = 9000;          // as stored, not capped
  s.language = " english ";  // as stored, not validated
  const Preferences p = preferences_from_settings(s);
  EXPECT_EQ(p.last_ai_operation, "rewrite");
  EXPECT_EQ(p.tail_ms, 9000u);
  EXPECT_EQ(p.language, " english ");
}

TEST(PreferencesTest, PatchHoldsExactlyTheChangedSyncedMembers) {
  struct Case {
    const char* name;
    // Applied to default settings; next then edits a copy of the result, so the two differ by that
    // edit alone.
    std::function<void(Settings&)> previous;
    std::function<void(Settings&)> next;
    const char* patch;
  };
  const auto same = [](Settings&) {};
  // A patch holds a member only when it changed, so absence means no change. That leaves no way to
  // say that lastAiOperation was cleared, and the row for it gives {}. A tailMs of 0 is a value
  // and is sent.
  const std::vector<Case> cases{
      {"nothing changed", same, same, "{}"},
      {"only injectMethod", same, [](Settings& s) { s.inject_method = InjectMethod::Type; }, "{}"},
      {"only local members", same,
       [](Settings& s) {
         s.onboarded = true;
         s.basic_shortcut = "Alt+Space";
         s.ai_shortcut = "Alt+KeyB";
       },
       "{}"},
      {"aiTone", same, [](Settings& s) { s.ai_tone = "casual"; }, R"({"aiTone":"casual"})"},
      {"activation and tail", same,
       [](Settings& s) {
         s.activation = Activation::Toggle;
         s.tail_ms = 0;
       },
       R"({"activation":"toggle","tailMs":0})"},
      {"language compared byte for byte", same, [](Settings& s) { s.language = "mn-MN "; },
       R"({"language":"mn-MN "})"},
      {"operation set", same, [](Settings& s) { s.last_ai_operation = "summary"; },
       R"({"lastAiOperation":"summary"})"},
      {"operation changed", [](Settings& s) { s.last_ai_operation = "summary"; },
       [](Settings& s) { s.last_ai_operation = "rewrite"; }, R"({"lastAiOperation":"rewrite"})"},
      {"operation cleared is not sent", [](Settings& s) { s.last_ai_operation = "summary"; },
       [](Settings& s) { s.last_ai_operation.reset(); }, "{}"},
      {"every synced member", same,
       [](Settings& s) {
         s.language = "en-US";
         s.activation = Activation::Toggle;
         s.capitalize_first = false;
         s.trailing_period = true;
         s.tail_ms = 1;
         s.ai_tone = "casual";
         s.last_ai_operation = "x";
         s.product_analytics = false;
       },
       R"({"language":"en-US","activation":"toggle","capitalizeFirst":false,"trailingPeriod":true,)"
       R"("tailMs":1,"aiTone":"casual","lastAiOperation":"x","productAnalytics":false})"},
  };
  for (const auto& k : cases) {
    Settings previous;
    k.previous(previous);
    Settings next = previous;
    k.next(next);
    // The new settings come first; the other way round, the patch would hold the old values.
    EXPECT_EQ(preferences_json(preferences_patch(next, previous)), k.patch) << k.name;
  }
}

TEST(PreferencesTest, EqualityTreatsAbsentAsDifferentFromTheDefault) {
  Preferences tone;
  // formal is also the default tone, yet a record that holds it is neither equal to an empty one
  // nor empty itself.
  tone.ai_tone = "formal";
  EXPECT_NE(tone, Preferences{});
  EXPECT_TRUE(Preferences{}.empty());
  EXPECT_FALSE(tone.empty());
}

TEST(PreferencesTest, ReadsItsJsonForm) {
  struct Case {
    const char* text;
    std::optional<const char*> written;  // the record written back; nullopt: unreadable
  };
  // null reads as absent and is not written back, unknown members are dropped, and an activation
  // may also be an object with the name as key and null as value. A bad member fails the whole
  // text: one repeated member is enough, even with the same value, and so is Hold, since case
  // counts.
  const std::vector<Case> cases{
      {"{}", "{}"},
      {R"({"tailMs":600})", R"({"tailMs":600})"},
      {R"({"tailMs":null,"aiTone":"casual"})", R"({"aiTone":"casual"})"},
      {R"({"activation":{"hold":null},"extra":[1]})", R"({"activation":"hold"})"},
      {R"({"productAnalytics":false,"lastAiOperation":"fix"})",
       R"({"lastAiOperation":"fix","productAnalytics":false})"},
      {R"({"language":"mn","language":"mn"})", std::nullopt},
      {R"({"activation":"Hold"})", std::nullopt},
      {R"({"tailMs":-1})", std::nullopt},
      {R"({"tailMs":1.5})", std::nullopt},
      {R"({"capitalizeFirst":"yes"})", std::nullopt},
      {R"([])", std::nullopt},
      {R"({} {})", std::nullopt},
  };
  for (const auto& k : cases) {
    auto read = read_preferences(k.text);
    if (!k.written) {
      EXPECT_FALSE(read.has_value()) << k.text;
      continue;
    }
    ASSERT_TRUE(read.has_value()) << k.text << ": " << read.error();
    EXPECT_EQ(preferences_json(*read), *k.written) << k.text;
  }
  EXPECT_THAT(read_preferences("3").error(), HasSubstr("struct Preferences"));
  EXPECT_THAT(read_preferences(R"({"aiTone":"a","aiTone":"a"})").error(), HasSubstr("duplicate field `aiTone`"));
}

// The preferences' JSON exactly as it was sent, received and kept in
// remote.json before its fields came from config/settings.json: the service
// and existing files hold it, so each text must read to its record and that
// record must write the same bytes again.
TEST(PreferencesTest, TextsOfEarlierBuildsReadAndWriteBackByteForByte) {
  struct Case {
    const char* name;
    const char* text;
    Preferences record;
  };
  // The row of the default settings has no lastAiOperation in its text, because an unset operation
  // is left out rather than written as null. The last row has quotes, a tab and Cyrillic letters,
  // of which only the first two are escaped.
  const Case cases[] = {
      {"none", "{}", Preferences{}},
      {"of the default settings",
       R"({"language":"mn-MN","activation":"hold","capitalizeFirst":true,"trailingPeriod":false,)"
       R"("tailMs":600,"aiTone":"formal","productAnalytics":true})",
       Preferences{.language = "mn-MN",
                   .activation = Activation::Hold,
                   .capitalize_first = true,
                   .trailing_period = false,
                   .tail_ms = 600,
                   .ai_tone = "formal",
                   .last_ai_operation = std::nullopt,
                   .product_analytics = true}},
      {"every member changed",
       R"({"language":"Монгол \"хэл\"\t","activation":"toggle","capitalizeFirst":false,"trailingPeriod":true,)"
       R"("tailMs":1500,"aiTone":"casual","lastAiOperation":"fix-grammar","productAnalytics":false})",
       Preferences{.language = "Монгол \"хэл\"\t",
                   .activation = Activation::Toggle,
                   .capitalize_first = false,
                   .trailing_period = true,
                   .tail_ms = 1500,
                   .ai_tone = "casual",
                   .last_ai_operation = "fix-grammar",
                   .product_analytics = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_preferences(c.text), c.record);
    EXPECT_EQ(preferences_json(c.record), c.text);
  }
  const json::Json defaults = json::Json::parse(preferences_json(preferences_from_settings(Settings{})));
  // The second row is taken by its place in the table, so a row put before it would change what
  // the defaults are compared with.
  EXPECT_EQ(test::members_of_stored(defaults, cases[1].text), cases[1].text) << "the defaults' synced members";
}

TEST(PreferencesTest, ReplyNeedsPreferencesAndRevision) {
  auto reply = read_preferences_reply(R"({"preferences":{"tailMs":0},"rev":"17","other":true})");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->rev, "17");
  EXPECT_EQ(reply->preferences.tail_ms, 0u);

  struct Case {
    const char* body;
    const char* error;
  };
  // Here the reply fails as a whole, since its own frame is wrong: rev or preferences missing,
  // repeated or mistyped, text after the object, or no object at all. The row with text after the
  // object has an empty error, which any string contains, so only the failure is checked.
  for (const Case& k :
       {Case{R"({"preferences":{}})", "missing field `rev`"}, Case{R"({"rev":"1"})", "missing field `preferences`"},
        Case{R"({"preferences":{},"rev":1})", "expected a string"},
        Case{R"({"preferences":[],"rev":"1"})", "struct Preferences"},
        Case{R"({"preferences":{},"rev":"1","rev":"2"})", "duplicate field `rev`"},
        Case{R"({"preferences":{},"rev":"1"}x)", ""}, Case{R"([])", "struct PreferencesReply"}}) {
    auto read = read_preferences_reply(k.body);
    ASSERT_FALSE(read.has_value()) << k.body;
    EXPECT_THAT(read.error(), HasSubstr(k.error)) << k.body;
  }
}

// A member of the reply's preferences that does not read, or that its rule
// refuses, is left out alone: the members beside it still apply. What is
// left out is named with why, never with its value.
TEST(PreferencesTest, ReplyMembersThatDoNotReadAreLeftOutAlone) {
  struct Case {
    const char* name;
    std::string member;  // beside "productAnalytics":false
    const char* skipped;
    const char* why;
  };
  // The byte 0xFF occurs nowhere in UTF-8, and d800 is the first half of a pair with no second
  // half, so neither text can be kept as UTF-8. For trailingPeriod given twice, neither true nor
  // false is taken, and it counts as one skipped field, not two.
  const Case cases[] = {
      {"wrong type", R"("capitalizeFirst":"yes")", "capitalizeFirst", "expected a boolean or null"},
      {"activation this build does not know", R"("activation":"doubleTap")", "activation",
       "expected `hold` or `toggle` or null"},
      {"tone this build does not know", R"("aiTone":"neutral")", "aiTone", "outside its limits"},
      {"negative number", R"("tailMs":-1)", "tailMs", "expected u64 or null"},
      {"fraction", R"("tailMs":1.5)", "tailMs", "expected u64 or null"},
      {"text that is not UTF-8", "\"language\":\"en-\xFF\"", "language", "text that is not UTF-8"},
      {"half a surrogate pair", R"("lastAiOperation":"fix\ud800")", "lastAiOperation", "text that is not UTF-8"},
      {"operation of other characters", R"("lastAiOperation":"Fix_It")", "lastAiOperation", "outside its limits"},
      {"given twice", R"("trailingPeriod":true,"trailingPeriod":false)", "trailingPeriod",
       "duplicate field `trailingPeriod`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = read_preferences_reply(R"({"rev":"9","preferences":{"productAnalytics":false,)" + c.member +
                                        R"(}})");
    if (!reply) {
      // Recorded without leaving the test, so the rows after it still run; ASSERT_TRUE would end
      // the test at the first bad row.
      ADD_FAILURE() << reply.error();
      continue;
    }
    EXPECT_EQ(reply->rev, "9");
    EXPECT_EQ(reply->preferences, Preferences{.product_analytics = false});
    EXPECT_EQ(reply->skipped.size(), 1u);
    if (reply->skipped.empty()) continue;
    EXPECT_EQ(reply->skipped[0].field, c.skipped);
    // Compared in full rather than searched, so a message that also quoted the value would fail.
    EXPECT_EQ(reply->skipped[0].message, c.why);
  }
  // Too large is treated unlike negative: 5000 becomes 2000 and counts as read, while -1 is left
  // out and listed.
  auto capped = read_preferences_reply(R"({"preferences":{"tailMs":5000},"rev":"1"})");
  ASSERT_TRUE(capped.has_value()) << capped.error();
  EXPECT_EQ(capped->preferences.tail_ms, 2000u) << "a number above its largest is taken as that largest";
  EXPECT_TRUE(capped->skipped.empty());
}

}  // namespace
}  // namespace tv::remote
