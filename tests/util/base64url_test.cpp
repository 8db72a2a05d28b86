#include "util/base64url.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::util {
namespace {

struct Base64Case {
  std::string bytes;
  std::string text;
};

class Base64Url : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Url, EncodesWithoutPadding) { EXPECT_EQ(base64url_encode(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Util, Base64Url,
                         testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg"}, Base64Case{"fo", "Zm8"},
                                         Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg"},
                                         Base64Case{"fooba", "Zm9vYmE"}, Base64Case{"foobar", "Zm9vYmFy"},
                                         Base64Case{"\xfb\xff\xbf", "-_-_"},
                                         Base64Case{std::string("\0\0", 2), "AAA"}));

TEST(Base64Url, LengthsOfTheSignInValues) {
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(32, 0xAB)).size(), 43u);
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(24, 0xAB)).size(), 32u);
}

}  // namespace
}  // namespace tv::util
