// A Wayland session without a GlobalShortcuts portal (GNOME 47 and older):
// the real program takes its shortcut from later launches that the user's
// desktop binding runs, "--toggle" or "--hold-start"/"--hold-stop". Each such
// launch hands the command over and ends at once with 0; the running program
// dictates as its basic shortcut would. The windows stay on the X server, as
// they stay on Xwayland there.
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace tv::e2e {
namespace {

constexpr auto step_limit = DictationScenario::step_limit;

// No compositor answers on this name and the test's bus offers no
// GlobalShortcuts portal: the program takes the launch commands.
const Launch wayland_without_portal{
    .at_login = true, .env = {{"WAYLAND_DISPLAY", "tv-test-no-compositor"}, {"XDG_SESSION_TYPE", "wayland"}}};

nlohmann::json final_text(std::string_view text) {
  return {{"onStop", {{{"send", {{"type", "final"}, {"text", text}}}}, {{"send", {{"type", "end"}}}}}}};
}

class LaunchCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(scenario_.sign_in());
    ASSERT_NO_THROW(scenario_.start(true, wayland_without_portal, "shortcuts=command"));
  }

  void TearDown() override { end_scenario(scenario_); }

  // A launch as the desktop's binding makes it: handed over, ended with 0.
  void launch(const char* command) { EXPECT_EQ(scenario_.program()->launch_again({command}), 0) << command; }

  bool wait_for_text(const std::string& text) {
    return scenario_.wait_until([&] { return scenario_.window().text() == text; }, step_limit);
  }

  DictationScenario scenario_{"сайн байна уу"};
};

TEST_F(LaunchCommands, ToggleStartsThenEndsADictation) {
  scenario_.service().control("POST", "/speech/stream", final_text("сайн байна уу"));
  Take take = scenario_.speak_between([&] { launch("--toggle"); }, [&] { launch("--toggle"); });
  ASSERT_TRUE(take.overlay_seen) << "the first --toggle starts a dictation";
  ASSERT_TRUE(take.listened);
  EXPECT_TRUE(wait_for_text("Сайн байна уу")) << scenario_.window().text();
  EXPECT_TRUE(scenario_.wait_until([&] { return scenario_.history().size() == 1; }, step_limit));
  EXPECT_FALSE(scenario_.program()->process().try_wait()) << "the running program goes on";
  EXPECT_TRUE(scenario_.program()->logged("shortcuts=command"));
}

TEST_F(LaunchCommands, HoldStartAndHoldStopHoldTheShortcut) {
  scenario_.service().control("POST", "/speech/stream", final_text("сайн байна уу"));
  Take take = scenario_.speak_between([&] { launch("--hold-start"); }, [&] { launch("--hold-stop"); });
  ASSERT_TRUE(take.listened);
  EXPECT_TRUE(wait_for_text("Сайн байна уу")) << scenario_.window().text();
  EXPECT_TRUE(scenario_.wait_until([&] { return scenario_.history().size() == 1; }, step_limit));
}

}  // namespace
}  // namespace tv::e2e
