#include "util/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"https://api.example/", true},
      {"Монгол", true},
      {"\xF0\x9F\x8E\xA4", true},   // U+1F3A4
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong "/"
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"abc\x80", false},  // stray continuation byte
      {"\xD0", false},     // cut short
      {"\xE2\x82", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tv::util::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(EnvUtf8, TakesOnlySetValidValues) {
  setenv("TV_ENV_TEST", "", 1);
  EXPECT_EQ(tv::util::env_utf8("TV_ENV_TEST"), std::optional<std::string>(""));
  setenv("TV_ENV_TEST", "\xFFx", 1);
  EXPECT_EQ(tv::util::env_utf8("TV_ENV_TEST"), std::nullopt);
  unsetenv("TV_ENV_TEST");
  EXPECT_EQ(tv::util::env_utf8("TV_ENV_TEST"), std::nullopt);
}

}  // namespace
