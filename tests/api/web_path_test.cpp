// The rule for paths on the service's web site.
#include "api/web_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tv::api::is_valid_web_path;

TEST(WebPath, Validity) {
  struct Case {
    std::string path;
    bool valid;
  };
  std::string two_byte;
  for (int i = 0; i < 100; ++i) two_byte += "ө";
  const Case cases[] = {
      {"/", true},
      {"/faq", true},
      {"/history?q=1#top", true},
      {"/" + std::string(199, 'a'), true},
      {"/" + std::string(200, 'a'), false},
      {"/" + two_byte, false},
      {"", false},
      {"faq", false},
      {"//evil.example", false},
      {"/a\\b", false},
      {"/a\tb", false},
      {"/a\x7f", false},
      {"/a\xC2\x85", false},
      {"/a\xC2\xA0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_web_path(c.path), c.valid) << testing::PrintToString(c.path);
  }
}

}  // namespace
