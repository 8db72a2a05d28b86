// A rewrite against the development service over loopback.
#include "ai/rewrite.hpp"

#include "support/auth_harness.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

namespace tv::ai {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr std::string_view process_path = "/v1/ai/process";

class RewriteServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_->session = PanelSession{.session_id = "s-1",
                                   .original = "сайн байна уу",
                                   .language = "mn-MN",
                                   .results = {PanelResult{.id = "r-1", .operation = "clean", .tone = "formal"}}};
  }

  RewriteRequest request() const {
    return {
        .operation = "clean", .tone = "formal", .text = "сайн байна уу", .session_id = "s-1", .language = "mn-MN"};
  }

  // Signed in and online through the service's sign-in.
  void sign_in() {
    h_.stored_session();
    h_.run(h_.manager->refresh_tokens());
    ASSERT_TRUE(auth::is_signed_in_online(h_.manager->auth_snapshot()));
  }

  // The result "r-1" in the panel, paced by the harness's clock.
  RewriteTarget target() const {
    return RewriteTarget{
        .panel = panel_, .events = events_, .window = "ai-panel", .result_id = "r-1", .clock = h_.clock};
  }

  // One rewrite, signed in first when signed out.
  RewriteEnd stream(std::chrono::milliseconds timeout = rewrite_timeout) {
    if (!auth::is_signed_in_online(h_.manager->auth_snapshot())) sign_in();
    return h_.run(run_ai_stream(*h_.api, *h_.manager, request(), target(), timeout));
  }

  // The texts of the "ai://delta" events, all sent to the panel only.
  std::vector<std::string> deltas() const {
    std::vector<std::string> texts;
    for (const auto& sent : events_->sent()) {
      EXPECT_EQ(sent.label, "ai-panel");
      if (sent.event == "ai://delta") {
        EXPECT_EQ(sent.payload.at("resultId"), "r-1");
        texts.push_back(sent.payload.at("text").get<std::string>());
      }
    }
    return texts;
  }

  std::string result_text() {
    std::lock_guard lock(panel_->mutex);
    return panel_->session->results.at(0).text;
  }

  void script_stream(json chunks, std::string close = "end") {
    h_.service.script({{"method", "POST"},
                       {"path", process_path},
                       {"headers", {{"content-type", "text/event-stream"}}},
                       {"chunks", std::move(chunks)},
                       {"close", std::move(close)}});
  }

  test::AuthHarness h_;
  std::shared_ptr<PanelState> panel_ = std::make_shared<PanelState>();
  std::shared_ptr<events::RecordingEmitter> events_ = std::make_shared<events::RecordingEmitter>();
};

TEST_F(RewriteServiceTest, SendsTheRequestAndStreamsTheWholeText) {
  for (const char* ending : {"lf", "crlf"}) {
    events_->clear();
    SetUp();
    h_.service.control("POST", "/ai/process", {{"lineEnding", ending}, {"pauseMs", 1}});
    EXPECT_EQ(stream(), AiDone{"dev-model-1"}) << ending;
    // The clock stands still: the first delta goes at once, the rest within
    // the same frame only with the end.
    EXPECT_EQ(deltas(), (std::vector<std::string>{"[clean/formal] ", "[clean/formal] сайн байна уу"}));
    EXPECT_EQ(result_text(), "[clean/formal] сайн байна уу");
  }
  auto seen = h_.service.requests("POST", std::string(process_path));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("x-installation-id"), "install-1");
  EXPECT_EQ(seen[0].header("accept"), "text/event-stream");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("user-agent"), "TavirenVoice/0.3.1");
  EXPECT_TRUE(seen[0].header("authorization").starts_with("Bearer at_"));
  EXPECT_EQ(seen[0].body,
            R"({"operation":"clean","tone":"formal","text":"сайн байна уу","sessionId":"s-1","language":"mn-MN"})");
}

TEST_F(RewriteServiceTest, DoneWithANullModelSucceedsWithoutOne) {
  h_.service.control("POST", "/ai/process", {{"model", nullptr}, {"pauseMs", 1}});
  EXPECT_EQ(stream(), AiDone{});
}

TEST_F(RewriteServiceTest, ScriptedStreams) {
  const std::string done = R"(event: done)"
                           "\n"
                           R"(data: {"processingId":"p","operation":"clean","promptVersion":"v","model":"m"})"
                           "\n\n";
  struct Case {
    const char* name;
    json chunks;
    const char* close;
    RewriteEnd end;
    std::string text;
  };
  const std::vector<Case> cases = {
      // A CR LF and a two-byte character, each cut between two writes.
      {"split_crlf_and_character",
       json::array({{{"base64",
                      "ZXZlbnQ6IGRlbHRhDQpkYXRhOiB7InRleHQiOiLQ"}},  // "event: delta\r\ndata: {\"text\":\"" "\xD0"
                    {{"base64", "kdCw0LnQvSJ9"}, {"delayMs", 5}},    // "\x91" "айн\"}"
                    {{"data", "\r\n\r"}, {"delayMs", 5}},
                    {{"data", "\n" + done}, {"delayMs", 5}}}),
       "end", AiDone{"m"}, "Байн"},
      // The event-stream grammar allows a CR alone as a line end.
      {"cr_only_line_ends",
       json::array({{{"data", "event: delta\rdata: {\"text\":\"a\"}\r\r"}},
                    {{"data",
                      "event: done\rdata: "
                      "{\"processingId\":\"p\",\"operation\":\"clean\",\"promptVersion\":\"v\",\"model\":\"m\"}"
                      "\r\r"},
                     {"delayMs", 5}}}),
       "hang", AiDone{"m"}, "a"},
      {"events_after_done_are_left",
       json::array({{{"data", "event: delta\ndata: {\"text\":\"a\"}\n\n" + done +
                                  "event: delta\ndata: {\"text\":\"b\"}\n\n"}}}),
       "end", AiDone{"m"}, "a"},
      // The pause lets the delta arrive before the connection drops.
      {"cut_mid_way", json::array({{{"data", "event: delta\ndata: {\"text\":\"a\"}\n\n"}}, {{"delayMs", 100}}}),
       "abort", std::unexpected(AiError::network), "a"},
      {"ends_without_done",
       json::array({{{"data", "event: delta\ndata: {\"text\":\"a\"}\n\nevent: done\ndata: {}"}}}), "end",
       std::unexpected(AiError::ai_failed), "a"},
      {"error_event", json::array({{{"data", "event: error\ndata: {}\n\n"}}}), "hang",
       std::unexpected(AiError::ai_failed), ""},
  };
  for (const auto& c : cases) {
    SetUp();
    script_stream(c.chunks, c.close);
    EXPECT_EQ(stream(), c.end) << c.name;
    EXPECT_EQ(result_text(), c.text) << c.name;
  }
}

// Two minutes of one-byte deltas sent the whole text so far for every one:
// O(n²) bytes on the windows' thread. At most one text a frame goes out.
TEST_F(RewriteServiceTest, ManySmallDeltasAreSentOncePerFrame) {
  json chunks = json::array();
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    chunks.push_back({{"data", "event: delta\ndata: {\"text\":\"" + std::to_string(i % 10) + "\"}\n\n"}});
    expected += std::to_string(i % 10);
  }
  chunks.push_back(
      {{"data", "event: done\ndata: {\"processingId\":\"p\",\"operation\":\"o\",\"promptVersion\":\"v\"}\n\n"}});
  script_stream(chunks);
  // The clock stands still: all of it arrives within one frame.
  EXPECT_EQ(stream(), AiDone{});
  const auto texts = deltas();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(expected.starts_with(texts[0]));
  EXPECT_EQ(texts[1], expected);
  EXPECT_EQ(result_text(), expected);
}

// A faulty service must not exhaust memory: the error body and the stream
// are held to the API client's reply limit.
TEST_F(RewriteServiceTest, RepliesPastTheReplyLimitFail) {
  struct Case {
    const char* name;
    json reply;
  };
  const std::vector<Case> cases = {
      {"an error body of 64 MiB", {{"status", 500}, {"bodySize", 64 << 20}}},
      {"a stream without a blank line",
       {{"headers", {{"content-type", "text/event-stream"}}}, {"bodySize", 64 << 20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json script = c.reply;
    script.update({{"method", "POST"}, {"path", process_path}});
    h_.service.script(script);
    EXPECT_EQ(stream(), std::unexpected(AiError::ai_failed));
  }
}

TEST_F(RewriteServiceTest, AStreamThatHangsEndsAtTheTimeLimit) {
  script_stream(json::array({{{"data", "event: delta\ndata: {\"text\":\"a\"}\n\n"}}}), "hang");
  EXPECT_EQ(stream(300ms), std::unexpected(AiError::network));
  EXPECT_EQ(result_text(), "a");
}

TEST_F(RewriteServiceTest, ErrorReplies) {
  struct Case {
    int status;
    json reply;  // "json" or "body" member
    RewriteEnd end;
  };
  const std::vector<Case> cases = {
      {401, {{"json", {{"error", {{"code", "UNAUTHORIZED"}}}}}}, std::unexpected(AiError::ai_failed)},
      {429, {{"json", {{"error", {{"code", "RATE_LIMITED"}}}}}}, std::unexpected(AiError::limit_exceeded)},
      {402, {{"json", {{"error", {{"code", "LIMIT_EXCEEDED"}}}}}}, std::unexpected(AiError::limit_exceeded)},
      {503, {{"json", {{"error", {{"code", "UPGRADE_REQUIRED"}}}}}}, std::unexpected(AiError::upgrade_required)},
      {500, {{"body", "<html>oops</html>"}}, std::unexpected(AiError::ai_failed)},
      {400, {{"json", {{"error", {}}}}}, std::unexpected(AiError::ai_failed)},
  };
  for (const auto& c : cases) {
    json script = c.reply;
    script.update({{"method", "POST"}, {"path", process_path}, {"status", c.status}});
    h_.service.script(script);
    EXPECT_EQ(stream(), c.end) << c.status;
  }
  h_.service.unscript("POST", process_path);
  h_.service.control("POST", "/ai/process", {{"maxLength", 5}});
  EXPECT_EQ(stream(), std::unexpected(AiError::text_too_long));
}

// A 401 to the opening request most often means only that the token died
// early: the tokens are refreshed once and the stream opened again.
TEST_F(RewriteServiceTest, A401RefreshesTheTokensOnceAndOpensAgain) {
  struct Case {
    const char* name;
    int refused;   // opening requests answered 401
    json refresh;  // scripted reply of "/v1/auth/refresh"; null: the service's own
    RewriteEnd end;
    std::string text;
    std::size_t opened;
    bool signed_in;
  };
  const std::vector<Case> cases = {
      {"refreshed", 1, nullptr, AiDone{"dev-model-1"}, "[clean/formal] сайн байна уу", 2, true},
      {"refused again", 2, nullptr, std::unexpected(AiError::ai_failed), "", 2, true},
      {"refresh refused", 1, {{"status", 401}}, std::unexpected(AiError::network), "", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    h_.service.reset();
    sign_in();
    h_.service.control("POST", "/ai/process", {{"pauseMs", 1}});
    for (int i = 0; i < c.refused; ++i) {
      h_.service.script_once({{"method", "POST"},
                              {"path", process_path},
                              {"status", 401},
                              {"json", {{"error", {{"code", "UNAUTHORIZED"}}}}}});
    }
    if (!c.refresh.is_null()) {
      json refresh = c.refresh;
      refresh["path"] = "/v1/auth/refresh";
      h_.service.script(refresh);
    }
    h_.service.clear_requests();

    EXPECT_EQ(stream(), c.end);
    EXPECT_EQ(result_text(), c.text);
    auto opened = h_.service.requests("POST", std::string(process_path));
    ASSERT_EQ(opened.size(), c.opened);
    if (opened.size() == 2) {
      EXPECT_NE(opened[0].header("authorization"), opened[1].header("authorization"));
    }
    EXPECT_EQ(h_.service.requests("POST", "/v1/auth/refresh").size(), 1u);
    EXPECT_EQ(auth::is_signed_in_online(h_.manager->auth_snapshot()), c.signed_in);
  }
}

TEST_F(RewriteServiceTest, TheTaskRecordsTheEndAndSendsDone) {
  // Signed out: no token, no request.
  h_.run(ai_run_task(h_.api, h_.manager, request(), target()));
  EXPECT_TRUE(h_.service.requests("POST", std::string(process_path)).empty());
  {
    std::lock_guard lock(panel_->mutex);
    const auto& result = panel_->session->results.at(0);
    EXPECT_TRUE(result.done);
    EXPECT_EQ(result.error, "NETWORK");
  }
  ASSERT_EQ(events_->sent().size(), 1u);
  EXPECT_EQ(events_->sent()[0].payload.dump(), R"({"resultId":"r-1","error":"NETWORK"})");

  // Signed in: the model is kept; a session replaced meanwhile is left alone.
  h_.stored_session();
  h_.run(h_.manager->refresh_tokens());
  SetUp();
  events_->clear();
  h_.service.control("POST", "/ai/process", {{"pauseMs", 1}});
  h_.run(ai_run_task(h_.api, h_.manager, request(), target()));
  {
    std::lock_guard lock(panel_->mutex);
    const auto& result = panel_->session->results.at(0);
    EXPECT_EQ(result, (PanelResult{.id = "r-1",
                                   .operation = "clean",
                                   .tone = "formal",
                                   .text = "[clean/formal] сайн байна уу",
                                   .done = true,
                                   .model = "dev-model-1"}));
  }
  EXPECT_EQ(events_->sent().back().payload.dump(), R"({"resultId":"r-1","error":null})");

  panel_->session.reset();
  events_->clear();
  h_.run(ai_run_task(h_.api, h_.manager, request(), target()));
  ASSERT_EQ(events_->sent().size(), 1u);
  EXPECT_EQ(events_->sent()[0].event, "ai://done");
}

}  // namespace
}  // namespace tv::ai
