// The one-shot recogniser against the development service over loopback.

#include "runtime/runtime.hpp"
#include "speech/direct/recognizer.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::speech::direct {
namespace {

using namespace std::chrono_literals;
using Result = std::expected<std::string, SpeechErrorKind>;

const std::string recognize_path = "/speech-api/v2/recognize";

std::string transcript_reply(const std::string& text) {
  return R"({"result":[{"alternative":[{"transcript":")" + text + R"("}]}]})";
}

class RecognizerServiceTest : public ::testing::Test {
 protected:
  DirectConfig config(std::function<SpeechOverrides()> overrides = {}) {
    DirectConfig c;
    c.request = {.endpoint = service_.url(recognize_path + "?fixed=1"),
                 .key = "test-key",
                 .client = "chromium",
                 .request_timeout = 5000ms,
                 .retry_pause = 10ms,
                 .empty_retries = 1,
                 .key_from_env = false};
    c.overrides = std::move(overrides);
    return c;
  }

  Result recognize(const DirectConfig& c, std::vector<int16_t> samples = std::vector<int16_t>(1600, 7)) {
    auto recognizer = std::make_shared<DirectRecognizer>(c);
    return runtime::block_on(runtime_, recognizer->recognize("mn-MN", std::move(samples)));
  }

  test::DevService service_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 4}};
};

TEST_F(RecognizerServiceTest, SendsTheQueryInOrderWithContentTypeAndBody) {
  EXPECT_EQ(recognize(config(), std::vector<int16_t>(4800, 1)), Result("сайн байна уу"));
  const auto seen = service_.control("GET", "/speech/recognize");
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen[0]["rawQuery"], "fixed=1&output=json&lang=mn-MN&client=chromium&pFilter=0&key=test-key");
  EXPECT_EQ(seen[0]["contentType"], "audio/l16; rate=16000");
  EXPECT_EQ(seen[0]["bodyLength"], 9600);
}

TEST_F(RecognizerServiceTest, StatusTable) {
  struct Case {
    int status;
    SpeechErrorKind kind;
  };
  const std::vector<Case> cases{{403, SpeechErrorKind::service_not_allowed},
                                {429, SpeechErrorKind::rate_limited},
                                {500, SpeechErrorKind::network},
                                {502, SpeechErrorKind::network},
                                {599, SpeechErrorKind::network},
                                {404, SpeechErrorKind::other},
                                {301, SpeechErrorKind::other},
                                {400, SpeechErrorKind::other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    service_.reset();
    service_.script({{"method", "POST"}, {"path", recognize_path}, {"status", c.status}, {"body", "{}"}});
    EXPECT_EQ(recognize(config()), Result(std::unexpected(c.kind)));
    EXPECT_EQ(service_.requests("POST", recognize_path).size(), 1U);  // errors are not retried
  }
}

TEST_F(RecognizerServiceTest, EmptyAnswerIsRetriedAsConfigured) {
  struct Case {
    std::optional<uint32_t> empty_retries;
    std::vector<std::string> replies;
    Result result;
    std::size_t requests;
  };
  const std::vector<Case> cases{
      {std::nullopt, {"", ""}, Result(""), 2},
      {std::nullopt, {R"({"result":[]})", transcript_reply("second")}, Result("second"), 2},
      {0, {""}, Result(""), 1},
      {3, {"", "", "", ""}, Result(""), 4},
      {std::nullopt, {transcript_reply(" first ")}, Result("first"), 1},
  };
  for (const auto& c : cases) {
    service_.reset();
    for (const auto& reply : c.replies) {
      service_.script_once({{"method", "POST"}, {"path", recognize_path}, {"body", reply}});
    }
    auto overrides = [&] { return SpeechOverrides{.emptyRetries = c.empty_retries}; };
    EXPECT_EQ(recognize(config(overrides)), c.result);
    EXPECT_EQ(service_.requests("POST", recognize_path).size(), c.requests);
  }
}

TEST_F(RecognizerServiceTest, NoAnswerIsANetworkError) {
  service_.script({{"method", "POST"}, {"path", recognize_path}, {"close", "abort"}});
  EXPECT_EQ(recognize(config()), Result(std::unexpected(SpeechErrorKind::network)));

  auto slow = config();
  slow.request.request_timeout = 200ms;
  service_.script({{"method", "POST"}, {"path", recognize_path}, {"delayMs", 2000}, {"body", ""}});
  EXPECT_EQ(recognize(slow), Result(std::unexpected(SpeechErrorKind::network)));

  auto broken = config();
  broken.request.endpoint = "not a url";
  EXPECT_EQ(recognize(broken), Result(std::unexpected(SpeechErrorKind::network)));
}

}  // namespace
}  // namespace tv::speech::direct
