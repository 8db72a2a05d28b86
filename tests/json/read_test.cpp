/*
 * Runs parse() over tables of texts and single documents, checking what reads, which error kind a
 * refusal carries, how repeated keys are noted per object, and what BadText::discard leaves
 * behind. A parse result holds either a document or an error, so the tests settle has_value()
 * before they touch either side. Expected values are compared as dumped text, which makes member
 * order part of the check. The last table feeds parsed numbers to as_u64 and as_i64 to pin the
 * edges of both ranges.
 */
#include "json/read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::json {
namespace {

// The name becomes the gtest case name, so it has to be unique in the table and made of letters,
// digits and underscores. In refused rows value is not looked at and stays empty.
struct ReadCase {
  std::string name;
  std::string text;
  std::optional<ParseErrorKind> error;  // nullopt: reads
  std::string value;                    // the value as nlohmann writes it, when it reads
};

class ReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, ReadsOrRefuses) {
  const auto& c = GetParam();
  auto doc = parse(c.text);
  if (c.error) {
    // gtest builds the text after << only when the assertion fails, so doc->value() is reached
    // only when there is a document, and doc.error() below only when there is none.
    ASSERT_FALSE(doc.has_value()) << doc->value().dump();
    EXPECT_EQ(doc.error().kind, *c.error) << doc.error().message;
  } else {
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->value().dump(), c.value);
  }
}

// Builds n arrays inside one another with the innermost empty: deep(2) is "[[]]".
const std::string deep(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// Rows with a NUL pass their length, since a bare literal would end at the NUL: "{}\0{}" has 5
// bytes. The error kind tells whether a whole value was read first. "01" gives
// trailing_characters, because 0 is complete and the 1 is left over, while "[1,]" breaks off
// inside the value and gives syntax. Nesting of exactly max_depth still reads; one level more is
// too_deep.
INSTANTIATE_TEST_SUITE_P(
    Json, ReadTable,
    testing::Values(
        ReadCase{"object", R"({"b":1,"a":[true,null,"x"]})", {}, R"({"b":1,"a":[true,null,"x"]})"},
        ReadCase{"white_space_around", " \t\r\n{} \n\t ", {}, "{}"}, ReadCase{"scalar_root", "42", {}, "42"},
        ReadCase{"duplicate_keeps_last_in_first_place", R"({"a":1,"b":2,"a":3})", {}, R"({"a":3,"b":2})"},
        ReadCase{"unicode_escape_pair", R"("\ud83d\ude00")", {}, "\"\xF0\x9F\x98\x80\""},
        ReadCase{"utf8_text", "\"\xD0\xA1\xD0\xB0\xD0\xB9\"", {}, "\"\xD0\xA1\xD0\xB0\xD0\xB9\""},
        ReadCase{"nesting_at_limit", deep(max_depth), {}, deep(max_depth)},
        ReadCase{"trailing_value", "{} {}", ParseErrorKind::trailing_characters, ""},
        ReadCase{"trailing_garbage", "1 x", ParseErrorKind::trailing_characters, ""},
        ReadCase{"trailing_nul", std::string("true\0", 5), ParseErrorKind::trailing_characters, ""},
        ReadCase{"text_after_nul", std::string("{}\0{}", 5), ParseErrorKind::trailing_characters, ""},
        ReadCase{"nul_inside", std::string("[1,\0]", 5), ParseErrorKind::syntax, ""},
        ReadCase{"empty", "", ParseErrorKind::syntax, ""}, ReadCase{"only_space", "  ", ParseErrorKind::syntax, ""},
        ReadCase{"unclosed", R"({"a":1)", ParseErrorKind::syntax, ""},
        ReadCase{"trailing_comma", "[1,]", ParseErrorKind::syntax, ""},
        ReadCase{"comment", "/* c */ 1", ParseErrorKind::syntax, ""},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{}", ParseErrorKind::syntax, ""},
        ReadCase{"invalid_utf8", "\"\xC3\x28\"", ParseErrorKind::syntax, ""},
        ReadCase{"lone_surrogate", R"("\ud800")", ParseErrorKind::syntax, ""},
        ReadCase{"raw_control_character", "\"a\nb\"", ParseErrorKind::syntax, ""},
        ReadCase{"leading_zero", "01", ParseErrorKind::trailing_characters, ""},
        ReadCase{"too_deep", deep(max_depth + 1), ParseErrorKind::too_deep, ""}),
    [](const auto& info) { return info.param.name; });

TEST(JsonDuplicates, AreReportedPerObject) {
  // "a" is given twice in the root, and its two objects repeat different keys: the first repeats
  // x, the second z. Only the second one stays in the document.
  auto doc = parse(R"({"a":{"x":1,"x":2,"y":0},"b":{"x":3},"a":{"x":4,"z":5,"z":6}})");
  ASSERT_TRUE(doc.has_value());
  const Json& root = doc->value();
  EXPECT_TRUE(doc->has_duplicates());
  EXPECT_TRUE(doc->is_duplicate(root, "a"));
  EXPECT_FALSE(doc->is_duplicate(root, "b"));
  // x is repeated in the first "a" but given once in "b", so a note must belong to one object and
  // not to the key name.
  EXPECT_FALSE(doc->is_duplicate(root["b"], "x"));
  // The object that won is the last one given; its own repeats are its own.
  EXPECT_EQ(root["a"]["x"], 4);
  // The repeat of x went away with the first "a"; the object now stored there got x once.
  EXPECT_FALSE(doc->is_duplicate(root["a"], "x"));
  EXPECT_TRUE(doc->is_duplicate(root["a"], "z"));
  EXPECT_EQ(doc->first_duplicate(root["a"]), "z");
  EXPECT_EQ(doc->first_duplicate(root["b"]), std::nullopt);
}

// A few keys given over and over: every repeat is noted once per key and
// the last value given wins.
TEST(JsonDuplicates, ManyRepeatsOfFewKeys) {
  std::string text = "{";
  for (int round = 0; round < 800; ++round) {
    for (int key = 0; key < 100; ++key) {
      // Only the very first member finds the text at length 1, just the brace, so it alone goes
      // without a comma. The loops write 800 * 100 = 80000 members for 100 distinct keys.
      text += (text.size() > 1 ? ",\"k" : "\"k") + std::to_string(key) + "\":" + std::to_string(round);
    }
  }
  text += "}";
  auto doc = parse(text);
  ASSERT_TRUE(doc.has_value());
  const Json& root = doc->value();
  EXPECT_EQ(root.size(), 100u);
  // A repeat replaces the value but keeps the key's first place, so k0 still leads although it was
  // given again in each later round.
  EXPECT_EQ(root.begin().key(), "k0");
  // Rounds run from 0 to 799, so the last value given is 799.
  EXPECT_EQ(root["k37"], 799);
  EXPECT_TRUE(doc->is_duplicate(root, "k99"));
  EXPECT_FALSE(doc->is_duplicate(root, "k100"));
  EXPECT_EQ(doc->first_duplicate(root), "k0");
}

TEST(JsonDuplicates, SurviveAMoveOfTheDocument) {
  auto doc = parse(R"({"s":{"k":1,"k":2}})");
  ASSERT_TRUE(doc.has_value());
  // The notes on repeats have to travel with the values. The object asked about is looked up in
  // the moved document, not in the one moved from.
  Document moved = std::move(*doc);
  EXPECT_TRUE(moved.is_duplicate(moved.value()["s"], "k"));
  EXPECT_TRUE(moved.has_duplicates());
}

TEST(JsonDuplicates, FoundInsideArrays) {
  auto doc = parse(R"({"list":[{"k":1},{"k":1,"k":2}]})");
  ASSERT_TRUE(doc.has_value());
  const Json& list = doc->value()["list"];
  // Both elements have a k, but the first has it only once; the same key in a sibling object is no
  // repeat.
  EXPECT_FALSE(doc->is_duplicate(list[0], "k"));
  EXPECT_TRUE(doc->is_duplicate(list[1], "k"));
  EXPECT_EQ(list[1]["k"], 2);
}

TEST(JsonDuplicates, NoneInAPlainDocument) {
  // The key a occurs at two levels and in two sibling objects, yet no single object has it twice.
  auto doc = parse(R"({"a":[{"a":1},{"a":2}]})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_FALSE(doc->has_duplicates());
}

// Text that is not Unicode read with BadText::discard: only the string that
// holds it (or the member whose key it is) is lost, as a discarded value no
// reader takes; the rest reads as it would without it.
TEST(JsonBadText, DiscardsOnlyTheStringThatHoldsIt) {
  struct Case {
    const char* name;
    std::string text;
    std::string value;  // as nlohmann writes it; "" when the text does not read
  };
  // A bad value becomes <discarded> in its place. A bad key stays as a member with U+FFFD for the
  // bad byte, and its whole value is lost, even a nested object. In the row with the reverse
  // solidus the first string ends in an escaped backslash, so the quote after it does close the
  // string, while the second string starts with an escaped quote that does not. A bad byte outside
  // any string still refuses the whole text.
  const Case cases[] = {
      {"byte that is not UTF-8", "{\"a\":\"x\xFFy\",\"b\":1}", R"({"a":<discarded>,"b":1})"},
      {"sequence cut short", "[\"\xC3\",\"\xC3\xA9\"]", "[<discarded>,\"\xC3\xA9\"]"},
      {"overlong form", "[\"\xC0\xAF\"]", "[<discarded>]"},
      {"surrogate as bytes", "[\"\xED\xA0\x80\"]", "[<discarded>]"},
      {"high surrogate escape alone", R"(["\ud800",1])", "[<discarded>,1]"},
      {"low surrogate escape alone", R"(["x\udc00"])", "[<discarded>]"},
      {"high surrogate before another escape", R"(["\ud800\u0041"])", "[<discarded>]"},
      {"surrogate pair", R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},
      {"replacement character itself", "[\"\xEF\xBF\xBD\"]", "[\"\xEF\xBF\xBD\"]"},
      {"escaped quotation mark and reverse solidus", "[\"a\\\\\",\"\\\"\xFF\"]", R"(["a\\",<discarded>])"},
      {"key that is not UTF-8", "{\"k\xFF\":{\"x\":[1,\"y\"]},\"b\":true}",
       "{\"k\xEF\xBF\xBD\":<discarded>,\"b\":true}"},
      {"inside an array of objects", "{\"a\":[{\"b\":\"\xFF\"},{\"b\":\"c\"}]}",
       R"({"a":[{"b":<discarded>},{"b":"c"}]})"},
      {"root string", "\"\xFF\"", "<discarded>"},
      {"byte outside a string", "[1,\xFF]", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse(c.text, BadText::discard);
    if (c.value.empty()) {
      EXPECT_FALSE(doc.has_value()) << doc->value().dump();
      continue;
    }
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    EXPECT_EQ(doc->value().dump(), c.value);
    // The expected text itself tells whether the row loses anything. U+FFFD given in the input is
    // ordinary text and does not count as a loss.
    const bool discarded = c.value.find("<discarded>") != std::string::npos;
    EXPECT_EQ(holds_discarded(doc->value()), discarded);
    // Without discard the same text must be refused exactly when something would be lost, so rows
    // with nothing to discard read in both modes.
    EXPECT_EQ(parse(c.text).has_value(), !discarded) << "refused by default";
  }
}

TEST(JsonBadText, RepeatsInsideADiscardedMemberAreForgotten) {
  // The repeated x sits in an object whose own key is bad. That object is dropped, and a note left
  // behind would speak of an object no longer in the document.
  auto doc = parse("{\"k\xFF\":{\"x\":1,\"x\":2}}", BadText::discard);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_FALSE(doc->has_duplicates());
}

// nullopt means the function must refuse the value; both fields are empty when the number fits
// neither type or is not written as an integer.
struct IntegerCase {
  std::string text;
  std::optional<std::uint64_t> u64;
  std::optional<std::int64_t> i64;
};

class IntegerTable : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerTable, ClassifiesNumbers) {
  const auto& c = GetParam();
  auto doc = parse(c.text);
  ASSERT_TRUE(doc.has_value()) << c.text;
  EXPECT_EQ(as_u64(doc->value()), c.u64) << c.text;
  EXPECT_EQ(as_i64(doc->value()), c.i64) << c.text;
}

// 9223372036854775807 fits both types, one more fits only the unsigned one, and
// 18446744073709551616 fits neither. The spelling counts as well as the value: -0, 1.0 and 1e2 are
// whole numbers, yet both functions refuse them.
INSTANTIATE_TEST_SUITE_P(
    Json, IntegerTable,
    testing::Values(IntegerCase{"0", 0, 0}, IntegerCase{"600", 600, 600},
                    IntegerCase{"18446744073709551615", 18446744073709551615ull, std::nullopt},
                    IntegerCase{"9223372036854775807", 9223372036854775807ull, 9223372036854775807ll},
                    IntegerCase{"9223372036854775808", 9223372036854775808ull, std::nullopt},
                    IntegerCase{"-1", std::nullopt, -1},
                    IntegerCase{"-9223372036854775808", std::nullopt, INT64_MIN},
                    IntegerCase{"-9223372036854775809", std::nullopt, std::nullopt},
                    IntegerCase{"18446744073709551616", std::nullopt, std::nullopt},
                    IntegerCase{"-0", std::nullopt, std::nullopt}, IntegerCase{"1.0", std::nullopt, std::nullopt},
                    IntegerCase{"1e2", std::nullopt, std::nullopt}, IntegerCase{"0.5", std::nullopt, std::nullopt},
                    IntegerCase{"\"5\"", std::nullopt, std::nullopt},
                    IntegerCase{"true", std::nullopt, std::nullopt}));

}  // namespace
}  // namespace tv::json
