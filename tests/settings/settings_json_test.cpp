/*
 * Pins down the JSON form of the settings record in both directions. The strict read_settings
 * turns a text into a whole record or an error, while read_stored_settings_leniently replaces only
 * the bad member with its default and reports a fault for it. Writing is checked by reading the
 * result back and by comparing it with stored rows. The strict reader's cases sit in a
 * parameterized suite whose rows describe how the expected record differs from the defaults.
 */
#include "settings/settings.hpp"

#include "json/write.hpp"
#include "support/stored_members.hpp"

#include <gmock/gmock.h>

#include <iterator>

namespace tv::settings {
namespace {

using ::testing::HasSubstr;

// Rows exactly as the settings record was stored before its fields came from
// config/settings.json: existing voice.db files hold them, so each must read
// to its record and that record must write the same bytes again.
TEST(SettingsJsonTest, RowsStoredByEarlierBuildsReadAndWriteBackByteForByte) {
  struct Case {
    const char* name;
    const char* row;
    Settings record;
  };
  // The first row spells out the default values and expects Settings{}, so changing a default in
  // the code fails here. The second gives every member another value, so one that was ignored on
  // reading would show up as its default.
  const Case cases[] = {
      {"defaults",
       R"({"activation":"hold","capitalizeFirst":true,"trailingPeriod":false,"tailMs":600,)"
       R"("injectMethod":"paste","productAnalytics":true,"lastAiOperation":null,"aiTone":"formal",)"
       R"("basicShortcut":"Ctrl+Alt","aiShortcut":"Ctrl+Alt+KeyA","onboarded":false,"language":"mn-MN"})",
       Settings{}},
      {"every member changed",
       R"({"activation":"toggle","capitalizeFirst":false,"trailingPeriod":true,"tailMs":1500,)"
       R"("injectMethod":"type","productAnalytics":false,"lastAiOperation":"fix-grammar","aiTone":"casual",)"
       R"("basicShortcut":"Ctrl+Shift+Space","aiShortcut":"Alt+KeyQ","onboarded":true,)"
       R"("language":"Монгол \"хэл\"\t"})",
       Settings{.activation = Activation::Toggle,
                .capitalize_first = false,
                .trailing_period = true,
                .tail_ms = 1500,
                .inject_method = InjectMethod::Type,
                .product_analytics = false,
                .last_ai_operation = "fix-grammar",
                .ai_tone = "casual",
                .basic_shortcut = "Ctrl+Shift+Space",
                .ai_shortcut = "Alt+KeyQ",
                .onboarded = true,
                .language = "Монгол \"хэл\"\t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed read also fails this comparison, since an error never equals a record.
    EXPECT_EQ(read_settings(c.row), c.record);
    // The bytes compared are those members_of_stored returns for the written JSON and the row, not
    // the direct output of settings_to_json.
    EXPECT_EQ(test::members_of_stored(settings_to_json(c.record), c.row), c.row);
  }
}

TEST(SettingsJsonTest, EveryFieldSurvivesARoundTrip) {
  // Every field gets a value other than its default. A field left out on writing or skipped on
  // reading would come back as the default and break the final comparison.
  Settings s;
  s.activation = Activation::Toggle;
  s.capitalize_first = false;
  s.trailing_period = true;
  // The largest unsigned 64-bit number, 2^64 - 1. Passing it through a double would round it to
  // 2^64, so this shows that the number stays an integer both ways.
  s.tail_ms = 18446744073709551615ull;
  s.inject_method = InjectMethod::Type;
  s.product_analytics = false;
  s.last_ai_operation = "summary";
  s.ai_tone = "casual";
  s.basic_shortcut = "Ctrl+Shift+Space";
  s.ai_shortcut = "Alt+KeyQ";
  s.onboarded = true;
  // Outer spaces, quotes and control characters must survive: the strict reader does not trim the
  // text.
  s.language = "  Монгол \"хэл\"\n\t";
  const std::string text = settings_json(s);
  // Cyrillic is written as plain UTF-8, while the quotes, newline and tab are escaped.
  EXPECT_THAT(text, HasSubstr(R"("language":"  Монгол \"хэл\"\n\t")"));
  EXPECT_EQ(read_settings(text), s);
}

// A stored row read member by member: one member that does not read, or
// whose value lies outside its limit in config/settings.json, takes its
// default alone, and its fault names it and why, never its value.
TEST(SettingsJsonTest, StoredMemberThatDoesNotReadOrBreaksItsLimitTakesItsDefaultAlone) {
  struct Case {
    const char* name;
    // The text is spliced into a larger object, so one entry may hold the same member twice, as
    // the duplicate case does.
    std::string member;  // beside "onboarded":true,"productAnalytics":false
    const char* field;
    // Compared as the whole message, not as a part of it, so any change of wording in the reader
    // must be made here as well.
    const char* why;
  };
  const Case cases[] = {
      {"byte that is not UTF-8", "\"aiTone\":\"cas\xFFual\"", "aiTone", "text that is not UTF-8"},
      {"half a surrogate pair", R"("language":"en\udc00")", "language", "text that is not UTF-8"},
      {"tail above its largest value", R"("tailMs":999999)", "tailMs", "above its largest value"},
      {"tone this build does not know", R"("aiTone":"angry")", "aiTone", "outside its limits"},
      {"operation of other characters", R"("lastAiOperation":"Clean_up")", "lastAiOperation", "outside its limits"},
      {"language that is not a tag", R"("language":"english")", "language", "outside its limits"},
      {"shortcut of 10 MB", R"("basicShortcut":")" + std::string(10 << 20, 'A') + "\"", "basicShortcut",
       "outside its limits"},
      {"empty shortcut", R"("aiShortcut":"")", "aiShortcut", "outside its limits"},
      {"activation this build does not know", R"("activation":"doubleTap")", "activation",
       "expected `hold` or `toggle`"},
      {"wrong type", R"("trailingPeriod":"yes")", "trailingPeriod", "expected a boolean"},
      {"given twice", R"("tailMs":1,"tailMs":2)", "tailMs", "duplicate field `tailMs`"},
      {"unknown member that is not UTF-8", "\"theme\":[\"\xC3\"]", "theme",
       "text that is not UTF-8; this member is not written back"},
  };
  // Both values differ from their defaults and stand on either side of the bad member. They show
  // that reading keeps what came before the fault and carries on after it.
  Settings kept;
  kept.onboarded = true;
  kept.product_analytics = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_stored_settings_leniently(R"({"onboarded":true,)" + c.member + R"(,"productAnalytics":false})");
    if (!read) {
      // A record that fails as a whole is reported without leaving the loop, so the later rows
      // still run.
      ADD_FAILURE() << read.error().message;
      continue;
    }
    EXPECT_EQ(read->settings, kept);
    // One bad member gives exactly one fault, even when it appears twice.
    EXPECT_EQ(read->faults.size(), 1u);
    // Guards the index below, since the count check above does not stop the test.
    if (read->faults.empty()) continue;
    EXPECT_EQ(read->faults[0].field, c.field);
    EXPECT_EQ(read->faults[0].message, c.why);
    // Stays empty for the bad "theme" member too: an unknown member that is not UTF-8 is reported
    // and dropped, not carried along for the next save.
    EXPECT_EQ(read->unknown, json::Json::object());
  }
  // The accepting side of the same limits: 2000 passes where 999999 is refused, and a shortcut of
  // four modifiers and a key still fits.
  auto in_limits = read_stored_settings_leniently(
      R"({"tailMs":2000,"aiTone":"casual","lastAiOperation":"fix-grammar","basicShortcut":"Ctrl+Alt+Shift+Super+BracketRight"})");
  ASSERT_TRUE(in_limits.has_value());
  EXPECT_TRUE(in_limits->faults.empty());
  EXPECT_EQ(in_limits->settings.basic_shortcut, "Ctrl+Alt+Shift+Super+BracketRight");
}

struct ReadCase {
  const char* name;
  const char* text;
  // Receives a default record and changes only what the text should change. A null function marks
  // a text that must be refused.
  std::function<void(Settings&)> expected;  // applied to the defaults; null: unreadable
  // Looked at only when `expected` is null.
  const char* error = "";                   // part of the message when unreadable
};

// GoogleTest finds this by the argument's namespace and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, Reads) {
  const ReadCase& c = GetParam();
  auto read = read_settings(c.text);
  // A std::function made from nullptr tests as false, which selects the failure branch.
  if (!c.expected) {
    // Must stop the test here, because asking a successful result for its error is undefined.
    ASSERT_FALSE(read.has_value()) << "read a record from " << c.text;
    EXPECT_THAT(read.error(), HasSubstr(c.error));
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error();
  // Starting from the defaults also checks that members missing from the text keep their default
  // values.
  Settings expected;
  c.expected(expected);
  EXPECT_EQ(*read, expected);
}

// Covers the strict reader, where one bad member refuses the whole record. Integers must fit 64
// unsigned bits: 18446744073709551616, one past the maximum, is an error and does not wrap to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsReadTest,
    ::testing::Values(
        ReadCase{"empty object", "{}", [](Settings&) {}},
        ReadCase{"white space around", " \n{ }\t ", [](Settings&) {}},
        ReadCase{"two members", R"({"tailMs":0,"language":"en-US"})",
                 [](Settings& s) {
                   // Zero is a real value here, not a sign that the member is missing.
                   s.tail_ms = 0;
                   s.language = "en-US";
                 }},
        ReadCase{"unknown member skipped", R"({"theme":{"dark":[1,2]},"onboarded":true})",
                 [](Settings& s) { s.onboarded = true; }},
        ReadCase{"duplicate member", R"({"tailMs":1,"tailMs":1})", nullptr, "duplicate field `tailMs`"},
        ReadCase{"enumeration by text", R"({"activation":"toggle","injectMethod":"type"})",
                 [](Settings& s) {
                   s.activation = Activation::Toggle;
                   s.inject_method = InjectMethod::Type;
                 }},
        ReadCase{"enumeration as tagged object", R"({"activation":{"toggle":null}})",
                 [](Settings& s) { s.activation = Activation::Toggle; }},
        ReadCase{"tagged object with a value", R"({"activation":{"toggle":1}})", nullptr},
        ReadCase{"tagged object with two members", R"({"activation":{"toggle":null,"hold":null}})", nullptr},
        ReadCase{"enumeration texts are case-sensitive", R"({"activation":"Toggle"})", nullptr, "Toggle"},
        ReadCase{"unknown enumeration text", R"({"injectMethod":"drag"})", nullptr},
        ReadCase{"enumeration of another type", R"({"injectMethod":1})", nullptr},
        ReadCase{"large tailMs", R"({"tailMs":5000})", [](Settings& s) { s.tail_ms = 5000; }},
        ReadCase{"negative tailMs", R"({"tailMs":-1})", nullptr},
        ReadCase{"fractional tailMs", R"({"tailMs":1.5})", nullptr},
        ReadCase{"tailMs beyond 64 bits", R"({"tailMs":18446744073709551616})", nullptr},
        ReadCase{"tailMs as text", R"({"tailMs":"600"})", nullptr},
        ReadCase{"boolean as number", R"({"capitalizeFirst":1})", nullptr, "expected a boolean"},
        ReadCase{"null where a boolean belongs", R"({"onboarded":null})", nullptr},
        ReadCase{"lastAiOperation null", R"({"lastAiOperation":null})", [](Settings&) {}},
        ReadCase{"lastAiOperation text", R"({"lastAiOperation":"rewrite"})",
                 [](Settings& s) { s.last_ai_operation = "rewrite"; }},
        ReadCase{"lastAiOperation number", R"({"lastAiOperation":3})", nullptr},
        ReadCase{"any text for shortcuts and language", R"({"basicShortcut":"","language":"english"})",
                 [](Settings& s) {
                   // The strict reader checks types, not limits: the lenient reader reports an
                   // empty shortcut and "english" as faults, yet both are kept here.
                   s.basic_shortcut = "";
                   s.language = "english";
                 }},
        ReadCase{"not an object", "[1,2]", nullptr, "struct Settings"},
        ReadCase{"a string", R"("hold")", nullptr, "struct Settings"},
        ReadCase{"text after the object", R"({} x)", nullptr}, ReadCase{"two objects", R"({}{})", nullptr},
        ReadCase{"not JSON", "", nullptr}));

}  // namespace
}  // namespace tv::settings
