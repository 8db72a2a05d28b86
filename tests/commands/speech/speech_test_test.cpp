// The speech test commands with the direct engine, a fake microphone and the
// development service's one-shot recogniser.

#include "commands/speech/speech_test.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/engine_harness.hpp"
#include "support/dev_service.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tv::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

class SpeechTestCommandTest : public ::testing::Test {
 protected:
  SpeechTestCommandTest() {
    auto config = std::make_shared<speech::direct::DirectConfig>();
    // Points the recogniser at the local service, which also records the requests, so tests can
    // count how many recognitions took place.
    config->request = speech::test::test_recognizer(service_.url("/speech-api/v2/recognize"));
    state_->direct = config;
  }

  SpeechTestParts parts(std::chrono::milliseconds limit = 60000ms) {
    // The callbacks read the fixture when they are called, so a test may change signed_in_
    // beforehand. The clock is the system clock, which means a limit passes in real time.
    return {.signed_in = [this] { return signed_in_; },
            .language = [] { return std::string("mn-MN"); },
            .mic = speech::mic::opener_for(
                speech::mic::fake_stream_opener(speech::test::playing(speech::test::tone(3.0, 48000), 10ms))),
            .clock = std::make_shared<runtime::SystemClock>(),
            .executor = runtime_.executor(),
            .emitter = emitter_,
            .limit = limit};
  }

  std::expected<json::Json, std::string> start(SpeechTestParts p) {
    return runtime::block_on(runtime_, speech_test_start(state_, std::move(p)));
  }

  // The sent events, as "name payload", once `count` "session://event" ends have come.
  std::vector<std::string> sent_after_ends(std::size_t count) {
    std::vector<std::string> out;
    // Polls for up to 400 times 10 ms, about four seconds, and rebuilds the list on each pass. On
    // a timeout it returns what has come so far, so a missing end shows up as a mismatch in the
    // caller.
    for (int i = 0; i < 400; ++i) {
      out.clear();
      std::size_t ends = 0;
      for (const auto& sent : emitter_->sent()) {
        out.push_back(sent.event + " " + sent.payload.dump());
        if (sent.event == "session://event" && sent.payload["type"] == "end") ++ends;
      }
      if (ends >= count) break;
      std::this_thread::sleep_for(10ms);
    }
    return out;
  }

  // Waits until the test's audio has started.
  void await_audio() {
    for (int i = 0; i < 300; ++i) {
      for (const auto& sent : emitter_->sent()) {
        if (sent.payload.contains("type") && sent.payload["type"] == "level") return;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  static std::vector<std::string> without_ticks(const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    for (const auto& s : sent) {
      // How many level and speaking events arrive depends on timing; without them the rest can be
      // compared as an exact list.
      if (s.find("\"level\"") == std::string::npos && s.find("\"speaking\"") == std::string::npos) {
        out.push_back(s);
      }
    }
    return out;
  }

  tv::test::DevService service_;
  runtime::Runtime runtime_{runtime::RuntimeOptions{.workers = 2, .blocking_threads = 4}};
  std::shared_ptr<speech::direct::SpeechState> state_ = std::make_shared<speech::direct::SpeechState>();
  std::shared_ptr<events::RecordingEmitter> emitter_ = std::make_shared<events::RecordingEmitter>();
  bool signed_in_ = true;
};

TEST_F(SpeechTestCommandTest, StopRecognisesAndTheFinalTextPrecedesTheEnd) {
  ASSERT_EQ(start(parts()), json::Json::parse(R"({"test":0})"));
  await_audio();
  EXPECT_EQ(speech_test_stop(*state_), json::Json(nullptr));
  // The recogniser's raw text comes first, then the final text with its capital letter, and the
  // end last, so a page that stops listening at the end has already received the text.
  EXPECT_EQ(without_ticks(sent_after_ends(1)),
            (std::vector<std::string>{
                R"(session://event {"type":"audioStart","test":0})",
                R"(session://event {"type":"final","text":"сайн байна уу","confidence":null,"test":0})",
                R"(session://final {"text":"Сайн байна уу","test":0})",
                R"(session://event {"type":"end","test":0})"}));
  EXPECT_EQ(speech_test_stop(*state_), json::Json(nullptr));  // nothing running: nothing happens
}

TEST_F(SpeechTestCommandTest, TheLimitStopsATestThatIsNeverStopped) {
  // No stop is sent; the 300 ms limit alone has to end the test, and it still recognises the
  // audio.
  ASSERT_TRUE(start(parts(300ms)).has_value());
  const auto sent = without_ticks(sent_after_ends(1));
  ASSERT_FALSE(sent.empty());
  // Second to last, because the end event follows the final text.
  EXPECT_EQ(sent.at(sent.size() - 2), R"(session://final {"text":"Сайн байна уу","test":0})");
  EXPECT_EQ(service_.control("GET", "/speech/recognize").size(), 1U);
}

// Each test has its own id, so the page tells the cancelled test's end from
// the running one's.
TEST_F(SpeechTestCommandTest, ASecondStartCancelsTheFirstAndItsLimitNoLongerApplies) {
  ASSERT_EQ(start(parts(400ms)), json::Json::parse(R"({"test":0})"));
  await_audio();
  ASSERT_EQ(start(parts(60000ms)), json::Json::parse(R"({"test":1})"));
  // The first ends without recognition.
  const auto first = without_ticks(sent_after_ends(1));
  EXPECT_NE(std::find(first.begin(), first.end(), R"(session://final {"text":"","test":0})"), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), R"(session://event {"type":"end","test":0})"), first.end());
  // A cancelled test still sends an empty final text and its end, but its audio never reaches the
  // recogniser.
  EXPECT_EQ(service_.control("GET", "/speech/recognize").size(), 0U);
  // The first test's limit has passed; the second still runs until stopped.
  std::this_thread::sleep_for(500ms);
  // The 500 ms wait outlasts the first test's 400 ms limit. Had that limit stopped the second
  // test, a recognition request would have been counted by now.
  EXPECT_EQ(service_.control("GET", "/speech/recognize").size(), 0U);
  speech_test_stop(*state_);
  const auto both = without_ticks(sent_after_ends(2));
  EXPECT_EQ(both.at(both.size() - 2), R"(session://final {"text":"Сайн байна уу","test":1})");
  EXPECT_EQ(both.back(), R"(session://event {"type":"end","test":1})");
}

TEST_F(SpeechTestCommandTest, SignedOutRejectsWithoutOpeningTheMicrophone) {
  signed_in_ = false;
  auto p = parts();
  bool opened = false;
  // Wraps the usual opener so that any attempt to open the microphone is noted.
  p.mic = [&opened, inner = p.mic] {
    opened = true;
    return inner();
  };
  EXPECT_EQ(start(std::move(p)), std::unexpected(std::string("signed-out")));
  EXPECT_FALSE(opened);
  // Leaves a moment for a stray event from background work to arrive before checking that none
  // did.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(emitter_->sent().empty());
  // The slot is read under its mutex. It has to be empty, so that a rejected start leaves no test
  // behind for a later stop or start to find.
  std::lock_guard lock(state_->test_mutex);
  EXPECT_FALSE(state_->test_slot.has_value());
}

}  // namespace
}  // namespace tv::commands
