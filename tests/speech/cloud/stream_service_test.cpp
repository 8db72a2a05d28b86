// The streaming recogniser's task against the development service's speech
// WebSocket over loopback.

#include "log/filter.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/time.hpp"
#include "speech/cloud/stream.hpp"
#include "support/dev_service.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <sstream>

#include <chrono>
#include <thread>

namespace tv::speech::cloud {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string text_of(const CloudEvent& event) {
  if (std::holds_alternative<cloud_event::Ready>(event)) return "ready";
  if (auto* p = std::get_if<cloud_event::Partial>(&event)) return "partial:" + p->text;
  if (auto* f = std::get_if<cloud_event::Final>(&event)) return "final:" + f->text;
  if (std::holds_alternative<cloud_event::End>(event)) return "end";
  return "failed:" + std::string(cloud_failure_text(std::get<cloud_event::Failed>(event).reason));
}

class StreamServiceTest : public ::testing::Test {
 protected:
  void plan(const json& p) { service_.control("POST", "/speech/stream", p); }

  CloudStreamRequest request(std::optional<std::string> installation = "inst-1") {
    std::string url = service_.url("/v1/speech/stream");
    url.replace(0, 4, "ws");
    return {.url = url,
            .token = "tok",
            .user_agent = "TavirenVoice/0.3.1",
            .installation_id = std::move(installation),
            .language = "mn-MN"};
  }

  // Every event until the task ends (or `limit`), as texts.
  std::vector<std::string> drain(CloudStream& stream, std::chrono::milliseconds limit = 5000ms) {
    std::vector<std::string> out;
    runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
      auto body = [&]() -> runtime::Task<void> {
        while (auto event = co_await next_cloud_event(stream)) out.push_back(text_of(*event));
      };
      runtime::Task<void> reading = body();
      co_await runtime::with_timeout(limit, std::move(reading));
    }());
    return out;
  }

  // The last recorded connection, once `done` holds for it (or after 3 s).
  json connection(std::function<bool(const json&)> done = [](const json&) { return true; }) {
    json last;
    for (int i = 0; i < 300; ++i) {
      auto all = service_.control("GET", "/speech/streams");
      if (!all.empty()) {
        last = all.back();
        if (done(last)) break;
      }
      std::this_thread::sleep_for(10ms);
    }
    return last;
  }

  CloudStream start(CloudStreamOptions options = {}) {
    return spawn_cloud_stream(runtime_.executor(), request(), options);
  }

  tv::test::DevService service_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 2}};
};

TEST_F(StreamServiceTest, ReadyPartialsFinalEndThenClose) {
  plan(json::parse(R"({"onStart":[{"send":{"type":"partial","text":"a"}},
      {"send":{"type":"partial","text":""}},{"send":"{\"text\":\"done\",\"type\":\"final\"}"},
      {"send":{"type":"end"}}]})"));
  auto stream = start();
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"ready", "partial:a", "partial:", "final:done", "end"}));
  const auto seen = connection([](const json& c) { return !c["closedAt"].is_null(); });
  EXPECT_EQ(seen["start"], R"({"language":"mn-MN","sampleRate":16000,"type":"start"})");
  EXPECT_TRUE(seen["closeReceived"].get<bool>());
  // After the handshake's own headers: authorization, user-agent, x-installation-id.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < seen["rawHeaders"].size(); i += 2) {
    names.push_back(seen["rawHeaders"][i].get<std::string>());
  }
  ASSERT_GE(names.size(), 3U);
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"authorization", "user-agent", "x-installation-id"}));
  EXPECT_EQ(seen["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(seen["headers"]["user-agent"], "TavirenVoice/0.3.1");
  EXPECT_EQ(seen["headers"]["x-installation-id"], "inst-1");
  EXPECT_FALSE(seen["headers"].contains("sec-websocket-protocol"));
  EXPECT_FALSE(seen["headers"].contains("sec-websocket-extensions"));
}

TEST_F(StreamServiceTest, ServiceClosingEndsWithTheReasonOfItsPhase) {
  struct Case {
    json plan;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases{
      {json::parse(R"({"ready":false,"onStart":[{"close":true}]})"), {"failed:connect"}},
      {json::parse(R"({"onStart":[{"send":{"type":"final","text":"x"}},{"close":true}]})"),
       {"ready", "final:x", "failed:interrupted"}},
      {json::parse(R"({"ready":false,"onStart":[{"send":{"type":"final","text":"x"}},{"terminate":true}]})"),
       {"final:x", "failed:connect"}},
      {json::parse(R"({"ready":false,"onStart":[{"send":{"type":"error","code":"busy"}}]})"), {"failed:busy"}},
      {json::parse(R"({"ready":false,"onStart":[{"send":{"type":"error","code":"Busy"}}]})"), {"failed:upstream"}},
      {json::parse(
           R"({"onStart":[{"send":"not json"},{"send":{"type":"Final","text":"x"}},{"send":{"type":"end"}}]})"),
       {"ready", "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan.dump());
    service_.reset();
    plan(c.plan);
    auto stream = start();
    stream.audio.send(AudioSamples{std::vector<int16_t>(100, 1)});
    EXPECT_EQ(drain(stream), c.events);
    if (c.events.front() != "ready") {
      EXPECT_TRUE(connection()["frames"].empty());  // no audio before "ready"
    }
  }
}

TEST_F(StreamServiceTest, UpgradeRefusals) {
  struct Case {
    int status;
    std::string event;
    bool logged;  // the DEBUG line "speech stream did not connect"
  };
  for (const Case& c : {Case{401, "failed:unauthorized", false}, Case{503, "failed:connect", true}}) {
    SCOPED_TRACE(c.status);
    service_.reset();
    service_.script({{"path", "/v1/speech/stream"}, {"status", c.status}});
    std::ostringstream out;
    log::install(log::Settings{log::choose_filter("taviren_voice_lib::speech::cloud=debug"), false},
                 std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    auto stream = start();
    EXPECT_EQ(drain(stream), (std::vector<std::string>{c.event}));
    log::install(log::Settings{log::Filter(), false});
    EXPECT_EQ(out.str().find("speech stream did not connect") != std::string::npos, c.logged) << out.str();
  }
  auto bad = request();
  bad.token = "line\nbreak";
  auto stream = spawn_cloud_stream(runtime_.executor(), bad);
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"failed:connect"}));
  auto http = request();
  http.url = service_.url("/v1/speech/stream");
  auto wrong_scheme = spawn_cloud_stream(runtime_.executor(), http);
  EXPECT_EQ(drain(wrong_scheme), (std::vector<std::string>{"failed:connect"}));
}

TEST_F(StreamServiceTest, AudioQueuedBeforeReadyGoesOutInOrderThenStop) {
  plan(json::parse(R"({"readyDelayMs":200,"onAudio":[],"onStop":[{"send":{"type":"end"}}]})"));
  auto stream = start();
  std::vector<int16_t> first(3201);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<int16_t>(i);
  stream.audio.send(AudioSamples{first});
  stream.audio.send(AudioSamples{std::vector<int16_t>(7000, 3)});
  stream.audio.send(AudioFinish{});
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"ready", "end"}));
  const auto seen = connection([](const json& c) { return !c["closedAt"].is_null(); });
  EXPECT_EQ(seen["frames"], json::parse("[6400,2,6400,6400,1200]"));
  EXPECT_EQ(seen["texts"], json::parse(R"(["{\"type\":\"stop\"}"])"));
}

TEST_F(StreamServiceTest, TooLongStopsTheAudio) {
  plan(json::parse(R"({"onAudio":[{"send":{"type":"error","code":"too-long"}}]})"));
  auto stream = start();
  for (int i = 0; i < 50; ++i) stream.audio.send(AudioSamples{std::vector<int16_t>(3200, 9)});
  auto events = drain(stream);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "failed:too-long");
  stream.audio.send(AudioFinish{});
  const auto seen = connection([](const json& c) { return !c["closedAt"].is_null(); });
  EXPECT_TRUE(seen["closeReceived"].get<bool>());
  EXPECT_TRUE(seen["texts"].empty());  // no "stop" after the error
}

TEST_F(StreamServiceTest, AudioSenderGoneWithoutFinishSendsNoStop) {
  plan(json::parse(R"({"onAudio":[{"delayMs":200},{"send":{"type":"end"}}]})"));
  auto stream = start();
  stream.audio.send(AudioSamples{std::vector<int16_t>(10, 1)});
  { auto gone = std::move(stream.audio); }
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"ready", "end"}));
  EXPECT_TRUE(connection()["texts"].empty());
}

TEST_F(StreamServiceTest, PingIsAnsweredWhileWaitingForReady) {
  plan(json::parse(R"({"ready":false,"onStart":[{"ping":"hello"},{"delayMs":100},{"send":{"type":"end"}}]})"));
  auto stream = start();
  EXPECT_EQ(drain(stream), (std::vector<std::string>{"end"}));
  EXPECT_EQ(connection()["pongs"], json::parse(R"(["hello"])"));
}

TEST_F(StreamServiceTest, ConsumerLeavingSendsCancelAndClose) {
  plan(json::parse(R"({"readyDelayMs":5000})"));
  {
    auto stream = start();
    connection([](const json& c) { return !c["start"].is_null(); });
  }
  const auto seen = connection([](const json& c) { return !c["closedAt"].is_null(); });
  EXPECT_EQ(seen["texts"], json::parse(R"(["{\"type\":\"cancel\"}"])"));
  EXPECT_TRUE(seen["closeReceived"].get<bool>());
  EXPECT_TRUE(seen["frames"].empty());
}

// A server that accepts the connection and never answers the upgrade: the
// consumer leaving must close the half-made connection.
TEST_F(StreamServiceTest, ConsumerLeavingWhileConnectingDropsTheConnection) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto silent = request();
  silent.url = "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/v1/speech/stream";
  std::optional<CloudStream> stream = spawn_cloud_stream(runtime_.executor(), silent);
  asio::ip::tcp::socket peer(io);
  acceptor.accept(peer);
  std::this_thread::sleep_for(50ms);
  stream.reset();
  // Reads the upgrade request, then sees the end of the connection.
  const auto started = std::chrono::steady_clock::now();
  boost::system::error_code ec;
  std::string received;
  auto buffer = asio::dynamic_buffer(received);
  asio::read(peer, buffer, ec);
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_TRUE(received.starts_with("GET /v1/speech/stream"));
  EXPECT_EQ(received.find("\"type\""), std::string::npos);  // nothing after the request
}

TEST_F(StreamServiceTest, APeerThatStopsReadingDoesNotKeepTheConnection) {
  plan(json::parse(R"({"stopReading":true})"));
  {
    auto stream = start({.close_bound = 200ms});
    for (int i = 0; i < 20; ++i) stream.audio.send(AudioSamples{std::vector<int16_t>(3200, 5)});
    runtime::block_on(runtime_, [&]() -> runtime::Task<void> {
      runtime::Task<std::optional<CloudEvent>> ready = next_cloud_event(stream);
      co_await runtime::with_timeout(3000ms, std::move(ready));
    }());
  }
  const auto seen = connection([](const json& c) { return !c["closedAt"].is_null(); });
  ASSERT_FALSE(seen["closedAt"].is_null()) << "the client kept the connection open";
}

}  // namespace
}  // namespace tv::speech::cloud
