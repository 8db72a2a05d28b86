#include "speech/direct/overrides.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::speech::direct {
namespace {

RecognizerSettings configured(bool key_from_env = false) {
  return {.endpoint = "https://speech.example.com/v2/recognize",
          .key = "configured-key",
          .client = "chromium",
          .request_timeout = std::chrono::milliseconds(25000),
          .retry_pause = std::chrono::milliseconds(1200),
          .empty_retries = 1,
          .key_from_env = key_from_env};
}

TEST(EndpointOverride, Table) {
  struct Case {
    std::string endpoint;
    bool used;
  };
  const std::vector<Case> cases{
      {"https://speech.example.com/other/path", true},
      {"https://speech.example.com:443/other", true},  // the default port written out
      {"https://SPEECH.example.com/x", true},
      {"https://speech.example.com:/x", true},
      {"http://speech.example.com/x", false},
      {"https://speech.example.com:8443/x", false},
      {"https://speech.example.com/x?debug=1", false},
      {"https://speech.example.com/x?", false},
      {"https://speech.example.com/x#frag", false},
      {"https://user@speech.example.com/x", false},
      {"https://:secret@speech.example.com/x", false},
      {"https://evil.example.com/x", false},
      {"https://speech.example.com.evil.net/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto settings = configured();
    apply_overrides(settings, {.endpoint = c.endpoint});
    EXPECT_EQ(settings.endpoint, c.used ? c.endpoint : std::string("https://speech.example.com/v2/recognize"));
  }
}

TEST(KeyAndClientOverride, Table) {
  struct Case {
    std::string key;
    bool from_env;
    bool used;
  };
  const std::vector<Case> keys{
      {std::string(20, 'a'), false, true},   {std::string(80, 'Z'), false, true},
      {"abc_DEF-123_456-7890", false, true}, {std::string(19, 'a'), false, false},
      {std::string(81, 'a'), false, false},  {"abcdefghij.klmnopqrstu", false, false},
      {std::string(30, 'a'), true, false},  // a key from the environment stays
  };
  for (const auto& c : keys) {
    SCOPED_TRACE(c.key);
    auto settings = configured(c.from_env);
    apply_overrides(settings, {.key = c.key});
    EXPECT_EQ(settings.key, c.used ? c.key : std::string("configured-key"));
  }
  for (const auto& [client, used] : std::vector<std::pair<std::string, bool>>{{"x", true},
                                                                              {std::string(40, 'c'), true},
                                                                              {"", false},
                                                                              {std::string(41, 'c'), false},
                                                                              {"bad client", false}}) {
    auto settings = configured();
    apply_overrides(settings, {.client = client});
    EXPECT_EQ(settings.client, used ? client : std::string("chromium")) << client;
  }
}

TEST(NumericOverrides, Bounds) {
  using std::chrono::milliseconds;
  struct Case {
    SpeechOverrides overrides;
    milliseconds timeout;
    uint32_t retries;
    milliseconds pause;
  };
  const std::vector<Case> cases{
      {{.requestTimeoutMs = 4999}, milliseconds(25000), 1, milliseconds(1200)},
      {{.requestTimeoutMs = 5000}, milliseconds(5000), 1, milliseconds(1200)},
      {{.requestTimeoutMs = 60000}, milliseconds(60000), 1, milliseconds(1200)},
      {{.requestTimeoutMs = 60001}, milliseconds(25000), 1, milliseconds(1200)},
      {{.emptyRetries = 0}, milliseconds(25000), 0, milliseconds(1200)},
      {{.emptyRetries = 3}, milliseconds(25000), 3, milliseconds(1200)},
      {{.emptyRetries = 4}, milliseconds(25000), 1, milliseconds(1200)},
      {{.retryPauseMs = 0}, milliseconds(25000), 1, milliseconds(0)},
      {{.retryPauseMs = 5000}, milliseconds(25000), 1, milliseconds(5000)},
      {{.retryPauseMs = 5001}, milliseconds(25000), 1, milliseconds(1200)},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto settings = configured();
    apply_overrides(settings, cases[i].overrides);
    EXPECT_EQ(settings.request_timeout, cases[i].timeout);
    EXPECT_EQ(settings.empty_retries, cases[i].retries);
    EXPECT_EQ(settings.retry_pause, cases[i].pause);
  }
}

}  // namespace
}  // namespace tv::speech::direct
