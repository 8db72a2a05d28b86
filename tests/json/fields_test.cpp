#include "json/fields.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::json {
namespace {

// One member "v" read as each type; the expected text is the value or the error.
struct FieldCase {
  std::string name;
  std::string member;  // JSON text of the member's value; empty: no member
  std::string as_string, as_bool, as_u32, as_u64, as_i64;
};

std::string show(const auto& r) {
  if (!r) return r.error().message;
  if (!*r) return "none";
  if constexpr (std::is_same_v<std::decay_t<decltype(**r)>, std::string>) {
    return "'" + **r + "'";
  } else if constexpr (std::is_same_v<std::decay_t<decltype(**r)>, bool>) {
    return **r ? "true" : "false";
  } else {
    return std::to_string(**r);
  }
}

class FieldTable : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldTable, ReadsOptionalMember) {
  const auto& c = GetParam();
  auto doc = parse(c.member.empty() ? std::string("{}") : "{\"v\":" + c.member + "}");
  ASSERT_TRUE(doc.has_value());
  auto record = Record::of(*doc, doc->value(), "struct Test");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(show(record->optional<std::string>("v")), c.as_string);
  EXPECT_EQ(show(record->optional<bool>("v")), c.as_bool);
  EXPECT_EQ(show(record->optional<std::uint32_t>("v")), c.as_u32);
  EXPECT_EQ(show(record->optional<std::uint64_t>("v")), c.as_u64);
  EXPECT_EQ(show(record->optional<std::int64_t>("v")), c.as_i64);
}

INSTANTIATE_TEST_SUITE_P(
    Json, FieldTable,
    testing::Values(
        FieldCase{"missing", "", "none", "none", "none", "none", "none"},
        FieldCase{"null", "null", "none", "none", "none", "none", "none"},
        FieldCase{"string", R"("hi")", "'hi'", "invalid type: string \"hi\", expected a boolean",
                  "invalid type: string \"hi\", expected u32", "invalid type: string \"hi\", expected u64",
                  "invalid type: string \"hi\", expected i64"},
        FieldCase{"boolean", "true", "invalid type: boolean `true`, expected a string", "true",
                  "invalid type: boolean `true`, expected u32", "invalid type: boolean `true`, expected u64",
                  "invalid type: boolean `true`, expected i64"},
        FieldCase{"small_integer", "600", "invalid type: integer `600`, expected a string",
                  "invalid type: integer `600`, expected a boolean", "600", "600", "600"},
        FieldCase{"beyond_u32", "4294967296", "invalid type: integer `4294967296`, expected a string",
                  "invalid type: integer `4294967296`, expected a boolean",
                  "invalid value: integer `4294967296`, expected u32", "4294967296", "4294967296"},
        FieldCase{"beyond_i64", "18446744073709551615",
                  "invalid type: integer `18446744073709551615`, expected a string",
                  "invalid type: integer `18446744073709551615`, expected a boolean",
                  "invalid value: integer `18446744073709551615`, expected u32", "18446744073709551615",
                  "invalid value: integer `18446744073709551615`, expected i64"},
        FieldCase{"negative", "-5", "invalid type: integer `-5`, expected a string",
                  "invalid type: integer `-5`, expected a boolean", "invalid value: integer `-5`, expected u32",
                  "invalid value: integer `-5`, expected u64", "-5"},
        FieldCase{"fraction", "1.5", "invalid type: floating point `1.5`, expected a string",
                  "invalid type: floating point `1.5`, expected a boolean",
                  "invalid type: floating point `1.5`, expected u32",
                  "invalid type: floating point `1.5`, expected u64",
                  "invalid type: floating point `1.5`, expected i64"},
        FieldCase{"negative_zero", "-0", "invalid type: floating point `-0.0`, expected a string",
                  "invalid type: floating point `-0.0`, expected a boolean",
                  "invalid type: floating point `-0.0`, expected u32",
                  "invalid type: floating point `-0.0`, expected u64",
                  "invalid type: floating point `-0.0`, expected i64"},
        FieldCase{"object", "{}", "invalid type: map, expected a string", "invalid type: map, expected a boolean",
                  "invalid type: map, expected u32", "invalid type: map, expected u64",
                  "invalid type: map, expected i64"},
        FieldCase{"array", "[]", "invalid type: sequence, expected a string",
                  "invalid type: sequence, expected a boolean", "invalid type: sequence, expected u32",
                  "invalid type: sequence, expected u64", "invalid type: sequence, expected i64"}),
    [](const auto& info) { return info.param.name; });

TEST(JsonRecord, RequiredMembers) {
  auto doc = parse(R"({"rev":"7","n":null,"dup":1,"dup":2,"skipped":[1,{"a":1,"a":2}],"speech":{"key":"k"}})");
  ASSERT_TRUE(doc.has_value());
  auto record = Record::of(*doc, doc->value(), "struct Stored");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->required<std::string>("rev"), "7");
  EXPECT_EQ(record->required<std::string>("absent").error().message, "missing field `absent`");
  EXPECT_EQ(record->required<std::string>("absent").error().kind, FieldErrorKind::missing_field);
  EXPECT_EQ(record->required<std::string>("n").error().message, "invalid type: null, expected a string");
  EXPECT_EQ(record->required<std::uint64_t>("dup").error().message, "duplicate field `dup`");
  EXPECT_EQ(record->optional<std::uint64_t>("dup").error().kind, FieldErrorKind::duplicate_field);
  // A repeat inside a member nobody reads does not matter.
  ASSERT_TRUE(record->member("skipped").has_value());

  auto speech = record->record("speech", "struct SpeechOverrides");
  ASSERT_TRUE(speech.has_value());
  EXPECT_EQ(speech->required<std::string>("key"), "k");
  EXPECT_EQ(record->record("rev", "struct SpeechOverrides").error().message,
            "invalid type: string \"7\", expected struct SpeechOverrides");
  EXPECT_EQ(record->record("nothing", "struct SpeechOverrides").error().message, "missing field `nothing`");
}

TEST(JsonRecord, RootMustBeAnObject) {
  auto doc = parse("[1]");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(Record::of(*doc, doc->value(), "struct Settings").error().message,
            "invalid type: sequence, expected struct Settings");
}

}  // namespace
}  // namespace tv::json
