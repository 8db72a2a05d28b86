// The dev service's control API as tests use it: scripted replies (standing,
// one-shot, delayed, streamed, dropped), recorded requests and tenant isolation.
#include "support/dev_service.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string content_type;
};

size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

Fetched fetch(const std::string& url, const char* method = "GET", const std::string& body = {}) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  Fetched out;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CUSTOMREQUEST, method);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &out.body);
  if (!body.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  out.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
  char* type = nullptr;
  curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &type);
  if (type) out.content_type = type;
  return out;
}

TEST(DevService, ScriptedRepliesAreServedAndOneShotsComeFirst) {
  tv::test::DevService service;
  service.script(
      {{"method", "GET"}, {"path", "/v1/thing"}, {"status", 503}, {"json", {{"error", {{"code", "DOWN"}}}}}});
  service.script_once({{"path", "/v1/thing"}, {"status", 200}, {"body", "first"}});

  Fetched first = fetch(service.url("/v1/thing"));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "first");
  Fetched second = fetch(service.url("/v1/thing"));
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, R"({"error":{"code":"DOWN"}})");
  EXPECT_EQ(second.content_type, "application/json");
  EXPECT_EQ(fetch(service.url("/v1/thing")).status, 503) << "a standing reply repeats";
  EXPECT_EQ(fetch(service.url("/v1/thing"), "POST").status, 404) << "only for its method";

  service.unscript("GET", "/v1/thing");
  EXPECT_EQ(fetch(service.url("/v1/thing")).status, 404);
}

TEST(DevService, StreamsChunksAndDropsConnections) {
  tv::test::DevService service;
  service.script(
      {{"path", "/stream"}, {"chunks", {{{"data", "a"}}, {{"data", "b"}, {"delayMs", 20}}, {{"json", {1, 2}}}}}});
  service.script({{"path", "/drop"}, {"close", "abort"}});
  service.script({{"path", "/drop-mid"}, {"chunks", {{{"data", "partial"}}}}, {"close", "abort"}});

  EXPECT_EQ(fetch(service.url("/stream")).body, "ab[1,2]");
  EXPECT_NE(fetch(service.url("/drop")).code, CURLE_OK);
  EXPECT_NE(fetch(service.url("/drop-mid")).code, CURLE_OK);
}

TEST(DevService, RecordsRequestsPerTenant) {
  tv::test::DevService one;
  tv::test::DevService other;
  fetch(one.url("/v1/a?x=1&x=2&y=%20z"), "POST", R"({"k":"v"})");
  fetch(one.url("/v1/b"));
  fetch(other.url("/v1/a"));

  auto all = one.requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].method, "POST");
  EXPECT_EQ(all[0].path, "/v1/a");
  EXPECT_EQ(all[0].raw_query, "x=1&x=2&y=%20z");
  EXPECT_EQ(all[0].query["x"], "1");
  EXPECT_EQ(all[0].query["y"], " z");
  EXPECT_EQ(all[0].json(), nlohmann::json({{"k", "v"}}));
  EXPECT_TRUE(all[0].has_header("host"));
  EXPECT_EQ(one.requests("GET").size(), 1u);
  EXPECT_EQ(one.requests("", "/v1/a").size(), 1u);
  EXPECT_EQ(other.requests().size(), 1u);

  one.clear_requests();
  EXPECT_TRUE(one.requests().empty());
  one.script({{"path", "/v1/a"}, {"status", 201}});
  one.reset();
  EXPECT_EQ(fetch(one.url("/v1/a")).status, 404) << "reset drops the scripts";
}

// 16-bit little-endian samples: `count` of them alternating +amplitude and
// -amplitude (a square wave whose RMS is the amplitude).
std::string square_wave(int count, std::int16_t amplitude) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    auto value = static_cast<std::uint16_t>(i % 2 == 0 ? amplitude : -amplitude);
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>(value >> 8);
  }
  return bytes;
}

TEST(DevService, TheRecogniserMeasuresItsAudioAndAnswersTheTenantsTranscript) {
  tv::test::DevService service;
  const std::string path = "/speech-api/v2/recognize";
  EXPECT_NE(fetch(service.url(path), "POST", square_wave(16000, 0)).body.find("сайн байна уу"), std::string::npos);
  service.control("POST", "/speech/recognize", {{"transcript", "өглөөний мэнд"}});
  EXPECT_NE(fetch(service.url(path), "POST", square_wave(8000, 1200) + "x").body.find("өглөөний мэнд"),
            std::string::npos);

  auto seen = service.control("GET", "/speech/recognize");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["audioMs"], 1000);
  EXPECT_EQ(seen[0]["rms"], 0) << "silence";
  EXPECT_EQ(seen[1]["audioMs"], 500) << "an odd last byte is no sample";
  EXPECT_NEAR(seen[1]["rms"].get<double>(), 1200.0, 0.01);
  EXPECT_THROW(service.control("POST", "/speech/recognize", {{"transcript", 1}}), std::runtime_error);
}

TEST(DevService, UnknownControlCallsAreRefused) {
  tv::test::DevService service;
  EXPECT_THROW(service.control("GET", "/no-such-area/thing"), std::runtime_error);
  EXPECT_THROW(service.script({{"status", 200}}), std::runtime_error) << "a script needs a path";
}

}  // namespace
