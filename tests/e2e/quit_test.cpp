// A quit while a dictation is being recognised, with the real program against
// its development service: the service's final comes a while after the
// stop, as a busy recogniser's does, and the program is told to quit in
// between, as a logout or the menu's quit would.
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <csignal>

namespace tv::e2e {
namespace {

constexpr auto step_limit = DictationScenario::step_limit;
constexpr std::string_view dropped = "its unfinished part is dropped";

// The speech stream's final result comes `delay_ms` after the stop.
nlohmann::json final_after_stop(std::string_view text, int delay_ms) {
  return {{"onStop",
           {{{"delayMs", delay_ms}, {"send", {{"type", "final"}, {"text", text}}}}, {{"send", {{"type", "end"}}}}}}};
}

class Quit : public ::testing::Test {
 protected:
  void TearDown() override { end_scenario(scenario_); }

  // Holds the shortcut while the phrase plays, then waits until the take is
  // stopped: the program waits for its recognition.
  void dictate_until_recognising() {
    Take take = scenario_.hold_shortcut_and_speak();
    ASSERT_TRUE(take.listened);
    ASSERT_TRUE(scenario_.wait_until(
        [&] {
          auto streams = service_.control("GET", "/speech/streams");
          return streams.size() == 1 && streams[0]["texts"].dump().find("stop") != std::string::npos;
        },
        step_limit))
        << "the take was not stopped";
  }

  // Pumps the entry (it fetches a paste) until the program has ended; its
  // wait status.
  std::optional<int> program_end() {
    auto& process = scenario_.program()->process();
    if (!scenario_.wait_until([&] { return process.try_wait().has_value(); }, step_limit)) return std::nullopt;
    return process.try_wait();
  }

  DictationScenario scenario_{"сайн байна уу, өнөөдөр цаг агаар сайхан байна"};
  const test::DevService& service_ = scenario_.service();
};

// The menu's quit action where no tray shows it (a launch with --quit), with
// the final still 1.5 s away: the program ends once the text is pasted and
// in History.
TEST_F(Quit, AQuitDuringRecognitionKeepsTheDictation) {
  service_.control("POST", "/speech/stream", final_after_stop("сайн байна уу найз минь", 1500));
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));
  dictate_until_recognising();

  EXPECT_EQ(scenario_.program()->launch_again({"--quit"}), 0);
  auto status = program_end();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

  const std::string expected = "Сайн байна уу найз минь";
  auto rows = scenario_.history();
  ASSERT_EQ(rows.size(), 1u) << "the dictation is in History";
  EXPECT_EQ(rows[0].text, expected);
  EXPECT_EQ(scenario_.window().text(), expected) << "the entry still had the focus: the text was pasted";
  EXPECT_TRUE(scenario_.program()->logged("quitting once the dictation under way is done"));
  EXPECT_FALSE(scenario_.program()->logged(dropped));
}

// A logout's SIGTERM, then SIGINT while the final is still far off: the
// second ends the program at once, and the log says what was dropped.
TEST_F(Quit, ASecondSignalDuringTheWaitEndsAtOnce) {
  service_.control("POST", "/speech/stream", final_after_stop("хэзээ ч ирэхгүй", 60000));
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));
  dictate_until_recognising();

  scenario_.program()->process().signal(SIGTERM);
  ASSERT_TRUE(scenario_.wait_until(
      [&] { return scenario_.program()->logged("quitting once the dictation under way is done"); }, step_limit));
  scenario_.program()->process().signal(SIGINT);
  auto status = program_end();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;

  EXPECT_TRUE(scenario_.history().empty());
  EXPECT_TRUE(scenario_.program()->logged("stage=recognition ai=false ended_by=quit"))
      << "one WARN names the stage";
}

}  // namespace
}  // namespace tv::e2e
