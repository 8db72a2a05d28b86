#include "updater/endpoint.hpp"
#include "updater/manifest.hpp"
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace tv::updater {
namespace {

TEST(Version, ReadsThreeDecimalNumbersAndComparesThemAsNumbers) {
  EXPECT_EQ(parse_version("0.10.2"), (Version{0, 10, 2}));
  EXPECT_LT(*parse_version("0.9.9"), *parse_version("0.10.0"));
  EXPECT_LT(*parse_version("1.2.3"), *parse_version("1.2.4"));
  for (const char* bad : {"", "1.2", "1.2.3.4", "1..3", "+1.2.3", "1.2.-3", "v1.2.3", "1.2.3 ", "1.2.x",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Manifest, ReadsTheReleaseAndTakesOnlyABooleanAsRequired) {
  auto release = read_manifest(
      R"({"version":"0.4.0","notes":"n","pub_date":"2026-01-01T00:00:00Z","url":"https://x/p.tar.gz","signature":"c2ln","required":true})");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->version, "0.4.0");
  EXPECT_EQ(release->notes, "n");
  EXPECT_EQ(release->pub_date, "2026-01-01T00:00:00Z");
  EXPECT_EQ(release->url, "https://x/p.tar.gz");
  EXPECT_TRUE(release->required);

  for (const char* lenient : {R"({"version":"0.4.0","url":"u","signature":"s"})",
                              R"({"version":"0.4.0","url":"u","signature":"s","required":"true","notes":null})",
                              R"({"version":"0.4.0","url":"u","signature":"s","required":1})"}) {
    auto read = read_manifest(lenient);
    ASSERT_TRUE(read) << lenient;
    EXPECT_FALSE(read->required) << lenient;
    EXPECT_EQ(read->notes, "") << lenient;
  }
}

TEST(Manifest, RefusesWhatIsNotAStrictManifest) {
  for (const char* bad : {
           R"({"url":"u","signature":"s"})",
           R"({"version":"0.4.0","signature":"s"})",
           R"({"version":"0.4.0","url":"u"})",
           R"({"version":"0.4","url":"u","signature":"s"})",
           R"({"version":"0.4.0","url":"u","signature":"s","url":"v"})",
           R"({"version":"0.4.0","url":"u","signature":"s"} x)",
           R"({"version":"0.4.0","url":"u","signature":"s","notes":5})",
           R"(["0.4.0"])",
           "",
       }) {
    EXPECT_FALSE(read_manifest(bad)) << bad;
  }
}

TEST(Endpoint, FillsTheFieldsBeforeParsing) {
  EXPECT_EQ(update_endpoint("https://api.taviren.mn", "x86_64", "0.3.1"),
            "https://api.taviren.mn/v1/app/update/linux/x86_64/0.3.1");
  EXPECT_EQ(update_endpoint("http://127.0.0.1:8787/__t/a", "aarch64", "0.3.1"),
            "http://127.0.0.1:8787/__t/a/v1/app/update/linux/aarch64/0.3.1");
  EXPECT_FALSE(update_endpoint("https://api.taviren.mn", std::nullopt, "0.3.1"));
  EXPECT_FALSE(update_endpoint("not a url", "x86_64", "0.3.1"));
}

}  // namespace
}  // namespace tv::updater
