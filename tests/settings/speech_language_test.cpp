/*
 * Checks that speech_language trims Unicode white space around a tag, returns an accepted tag
 * unchanged and gives mn-MN for everything else.
 */
#include "settings/speech_language.hpp"

#include <gtest/gtest.h>

namespace tv::settings {
namespace {

TEST(SpeechLanguageTest, ValidTagsAreTrimmedOthersBecomeTheDefault) {
  // Accepted tags start with two or three lower-case letters, followed by at most three subtags of
  // two to eight ASCII letters or digits, within 20 bytes in total. For example, 3+1+8+1+8 is 21,
  // so that tag falls back.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"mn-MN", "mn-MN"},
      {" en-US\t\n", "en-US"},
      {"\u3000en-US\u00a0", "en-US"},  // Unicode white space, not only ASCII
      {"mon", "mon"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"en-US-x1-ab", "en-US-x1-ab"},
      {"en-US-x1-ab-cd", "mn-MN"},  // five subtags
      {"EN-US", "mn-MN"},
      {"e", "mn-MN"},
      {"engl", "mn-MN"},
      {"en-", "mn-MN"},
      {"en--US", "mn-MN"},
      {"en-U", "mn-MN"},
      {"en-abcdefghi", "mn-MN"},
      {"en-US_x", "mn-MN"},
      {"a-b", "mn-MN"},
      {"", "mn-MN"},
      {"   ", "mn-MN"},
      {"english", "mn-MN"},
      {"mn-Кирил", "mn-MN"},
      {"en-abcdefgh-12345678", "en-abcdefgh-12345678"},  // exactly 20 bytes
      {"en-abcdefgh-123456789", "mn-MN"},
      {"abc-abcdefgh-1234567", "abc-abcdefgh-1234567"},  // 20 bytes
      {"abc-abcdefgh-12345678", "mn-MN"},                // 21 bytes, every subtag valid
  };
  for (const auto& [input, expected] : cases) {
    // The quotes make white space in a failing input visible.
    EXPECT_EQ(speech_language(input), expected) << "'" << input << "'";
  }
}

}  // namespace
}  // namespace tv::settings
