#include "config/app_context.hpp"
#include "config/assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <regex>

namespace tv::config {
namespace {

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

struct LookupCase {
  std::string path;
  std::string key;
  std::string content_type;
};

class AssetLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(AssetLookup, ServesTheKeyOrItsFallback) {
  auto served = serve_asset(GetParam().path);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->key, GetParam().key);
  EXPECT_EQ(served->content_type, GetParam().content_type);
  EXPECT_EQ(served->body, *asset_bytes(GetParam().key).and_then([&](std::string b) {
    return served->key.ends_with(".html") ? std::optional(served->body) : std::optional(b);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AssetLookup,
    testing::Values(LookupCase{"/", "/index.html", "text/html"}, LookupCase{"", "/index.html", "text/html"},
                    LookupCase{"/overlay", "/overlay.html", "text/html"},
                    LookupCase{"/overlay/", "/overlay.html", "text/html"},
                    LookupCase{"/ai-panel.html", "/ai-panel.html", "text/html"},
                    LookupCase{"/assets/test-page.js", "/assets/test-page.js", "text/javascript"},
                    LookupCase{"/assets/bridge.js", "/assets/bridge.js", "text/javascript"},
                    LookupCase{"/assets/test-page.css", "/assets/test-page.css", "text/css"},
                    LookupCase{"/no/such/page", "/index.html", "text/html"},
                    LookupCase{"/assets/missing.js", "/index.html", "text/html"}));

TEST(AssetBytes, ExactKeysOnly) {
  EXPECT_TRUE(asset_bytes("/index.html"));
  EXPECT_FALSE(asset_bytes("/index"));
  EXPECT_FALSE(asset_bytes("index.html"));
  EXPECT_FALSE(asset_bytes(""));
}

TEST(AssetServing, PagesGetFreshNoncesInBodyAndPolicy) {
  auto first = serve_asset("/overlay.html");
  auto second = serve_asset("/overlay.html");
  ASSERT_TRUE(first && second);
  std::regex nonce_attr(R"re(nonce="([0-9a-f]{32})")re");
  std::smatch m1, m2;
  ASSERT_TRUE(std::regex_search(first->body, m1, nonce_attr)) << first->body;
  ASSERT_TRUE(std::regex_search(second->body, m2, nonce_attr));
  EXPECT_NE(m1[1].str(), m2[1].str());
  EXPECT_EQ(first->body.find("__TV_"), std::string::npos);
  ASSERT_TRUE(first->content_security_policy);
  EXPECT_NE(first->content_security_policy->find("style-src 'self' 'unsafe-inline' 'nonce-" + m1[1].str() + "'"),
            std::string::npos)
      << *first->content_security_policy;
  EXPECT_NE(first->body.find("<head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
                             *first->content_security_policy + "\">"),
            std::string::npos);
  EXPECT_FALSE(serve_asset("/assets/test-page.js")->content_security_policy);
}

TEST(AssetServing, ScriptHashesAreTheDigestsOfTheServedScripts) {
  std::vector<std::string> expected;
  for (auto key : asset_keys()) {
    if (key.ends_with(".js")) expected.push_back(sha256_source(serve_asset(key)->body));
  }
  std::vector<std::string> hashes(script_hashes().begin(), script_hashes().end());
  std::sort(expected.begin(), expected.end());
  std::sort(hashes.begin(), hashes.end());
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(hashes, expected);
  auto policy = *serve_asset("/")->content_security_policy;
  for (const auto& h : hashes) EXPECT_NE(policy.find(h), std::string::npos);
}

TEST(AssetServing, PolicyKeepsTheConfiguredDirectivesAndAddsScriptSources) {
  std::vector<std::string_view> sources{"'sha256-a'", "'sha256-b'"};
  std::vector<std::string> script_nonces{"n1"};
  std::vector<std::string> style_nonces{"s1", "s2"};
  EXPECT_EQ(served_policy("default-src 'self'; style-src 'self' 'unsafe-inline'", sources, script_nonces,
                          style_nonces),
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-s1' 'nonce-s2'; "
            "script-src 'self' 'sha256-a' 'sha256-b' 'nonce-n1'");
  EXPECT_EQ(served_policy(content_security_policy(), {}, {}, {}),
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' data:; "
            "style-src 'self' 'unsafe-inline'; style-src-attr 'unsafe-inline'; script-src 'self'");
}

}  // namespace
}  // namespace tv::config
