/*
 * Checks the text that write() and write_pretty() make from Json values. A table fixes the compact
 * form, covering escapes, repair of bytes that are not UTF-8, and number formats. Further tests
 * fix the indented layout and check that written text parses back to an equal value.
 */
#include "json/write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tv::json {
namespace {

struct WriteCase {
  std::string name;
  Json value;
  std::string compact;
};

class WriteTable : public testing::TestWithParam<WriteCase> {};

TEST_P(WriteTable, WritesCompact) { EXPECT_EQ(write(GetParam().value), GetParam().compact); }

// The keys are deliberately not in alphabetical order, so an object type that sorts its members
// would fail the row that uses this.
Json ordered() {
  Json j = Json::object();
  j["tailMs"] = 600;
  j["activation"] = "hold";
  j["lastAiOperation"] = nullptr;
  j["capitalizeFirst"] = true;
  j["list"] = Json::array({1, -2, Json::object(), Json::array()});
  return j;
}

// A broken but well-begun sequence gets one U+FFFD: E2 82 could have gone on. ED A0 can not begin
// any valid character, so ED A0 80 gets one for each of its three bytes. After C3 the byte 28 is
// an ordinary "(" and is kept. f32 values print with the fewest digits that identify the float:
// 0.05f gives 0.05, where the same value widened to double would need 0.05000000074505806.
// Infinity and NaN have no JSON form and become null.
INSTANTIATE_TEST_SUITE_P(
    Json, WriteTable,
    testing::Values(
        WriteCase{
            "member_order_kept", ordered(),
            R"({"tailMs":600,"activation":"hold","lastAiOperation":null,"capitalizeFirst":true,"list":[1,-2,{},[]]})"},
        WriteCase{"short_escapes", "\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
        WriteCase{"other_controls_lower_hex", std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        WriteCase{"slash_not_escaped", "a/b", R"("a/b")"},
        WriteCase{"non_ascii_as_utf8", "\xD0\x9C\xD0\xBE\xD0\xBD \xE2\x80\xA6 \xF0\x9F\x98\x80",
                  "\"\xD0\x9C\xD0\xBE\xD0\xBD \xE2\x80\xA6 \xF0\x9F\x98\x80\""},
        WriteCase{"line_separators_unescaped", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
        WriteCase{"invalid_byte_replaced", "a\xFFz", "\"a\xEF\xBF\xBDz\""},
        WriteCase{"truncated_sequence_one_replacement", "a\xE2\x82", "\"a\xEF\xBF\xBD\""},
        WriteCase{"bad_continuation_keeps_next", "\xC3\x28", "\"\xEF\xBF\xBD(\""},
        WriteCase{"surrogate_encoding_replaced_per_byte", "\xED\xA0\x80",
                  "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        WriteCase{"overlong_replaced", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        WriteCase{"beyond_unicode_replaced", "\xF4\x90\x80\x80",
                  "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        WriteCase{"invalid_key_replaced", Json::object({{"k\xFF", 1}}), "{\"k\xEF\xBF\xBD\":1}"},
        WriteCase{"f32_shortest", f32(0.05f), "0.05"},
        WriteCase{"f32_level", Json::object({{"level", f32(0.123456f)}}), R"({"level":0.123456})"},
        WriteCase{"f32_whole", f32(1.0f), "1.0"}, WriteCase{"f32_tiny", f32(1e-7f), "1e-07"},
        WriteCase{"f32_max", f32(std::numeric_limits<float>::max()), "3.4028235e+38"},
        WriteCase{"double_shortest", 0.1, "0.1"}, WriteCase{"negative_zero", -0.0, "-0.0"},
        WriteCase{"not_finite_is_null", std::numeric_limits<double>::infinity(), "null"},
        WriteCase{"nan_is_null", f32(std::numeric_limits<float>::quiet_NaN()), "null"},
        WriteCase{"u64_max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        WriteCase{"i64_min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonWritePretty, IndentsByTwoSpaces) {
  Json j = Json::object();
  j["installationId"] = "x";
  j["account"] = Json::object({{"id", 1}, {"revs", Json::array({"a", "b"})}});
  j["empty"] = Json::object();
  j["none"] = Json::array();
  // Empty containers stay on one line, and there is no newline after the last brace.
  EXPECT_EQ(write_pretty(j),
            "{\n"
            "  \"installationId\": \"x\",\n"
            "  \"account\": {\n"
            "    \"id\": 1,\n"
            "    \"revs\": [\n"
            "      \"a\",\n"
            "      \"b\"\n"
            "    ]\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"none\": []\n"
            "}");
}

TEST(JsonWrite, ReadsBackWhatItWrote) {
  auto text = R"({"z":[1,2.5,"\u0001é"],"a":{"b":null,"c":false},"n":-7})";
  auto doc = parse(text);
  ASSERT_TRUE(doc.has_value());
  auto again = parse(write(doc->value()));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->value(), doc->value());
  // Json equality takes 1 and 1.0 as equal, so comparing the written text also catches a number
  // that changed its form on the way.
  EXPECT_EQ(write(again->value()), write(doc->value()));
}

}  // namespace
}  // namespace tv::json
