// Dictation with the real program: started as at login in the private desktop
// session, signed in through the keyring, against its own development
// service; the shortcut held with XTest while a spoken phrase plays into the
// null sink that is the default source, the text read back from a focused
// GTK entry, the history from voice.db.
#include "e2e/scenario.hpp"
#include "e2e/scenario_end.hpp"
#include "e2e/sound.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

// Xlib's macros (None, Status, …) come last.
#include "e2e/x_desktop.hpp"

namespace tv::e2e {
namespace {

constexpr std::string_view recognize_path = "/speech-api/v2/recognize";
constexpr std::string_view stream_path = "/v1/speech/stream";
constexpr auto step_limit = DictationScenario::step_limit;
// Above any silence of the null sink (exact zeros), far below speech.
constexpr double speech_rms = 200;

class Dictation : public ::testing::Test {
 protected:
  void TearDown() override { end_scenario(scenario_); }

  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return scenario_.wait_until(done, limit);
  }
  bool overlay_shown() const { return scenario_.overlay_shown(); }
  std::vector<HistoryRow> history() const { return scenario_.history(); }


  // The loudest audio the one-shot recogniser was sent.
  double loudest_recognised() const {
    double loudest = 0;
    for (const auto& request : service_.control("GET", "/speech/recognize")) {
      loudest = std::max(loudest, request.value("rms", 0.0));
    }
    return loudest;
  }

  std::string clipboard_text() const {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }

  DictationScenario scenario_{"сайн байна уу, өнөөдөр цаг агаар сайхан байна"};
  const test::DevService& service_ = scenario_.service();
  testing::TextWindow& window_ = scenario_.window();
  const XDesktop& x_ = scenario_.x();
};

nlohmann::json say(std::string_view type, std::string_view text) {
  return {{"send", {{"type", type}, {"text", text}}}};
}

const nlohmann::json stream_end = {{"send", {{"type", "end"}}}};

// The lines of a log logged at level ERROR, one after another.
std::string error_lines(const std::string& log) {
  std::istringstream lines(log);
  std::string errors;
  for (std::string line; std::getline(lines, line);) {
    // "2026-01-02T03:04:05.678901Z ERROR target: message"
    auto level = line.find(' ');
    if (level != std::string::npos && line.compare(level + 1, 6, "ERROR ") == 0) errors += line + "\n";
  }
  return errors;
}

// Whether the process maps a GL driver (Mesa's drivers live under dri/).
bool maps_gl_driver(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("/dri/") != std::string::npos || line.find("libEGL_mesa") != std::string::npos) return true;
  }
  return false;
}

TEST_F(Dictation, ARefusedStreamFallsBackToTheOneShotRecogniserAndPastes) {
  service_.script({{"method", "GET"},
                   {"path", stream_path},
                   {"status", 401},
                   {"json", {{"error", {{"code", "unauthorized"}}}}}});
  service_.control("POST", "/speech/recognize", {{"transcript", "өнөөдөр  цаг агаар сайхан байна"}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "the earlier clipboard", -1);

  Take take = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(take.overlay_seen) << "the overlay shows while listening";
  ASSERT_TRUE(take.listened) << "the microphone was opened";
  const std::string expected = "Өнөөдөр цаг агаар сайхан байна";
  EXPECT_TRUE(wait_until([&] { return window_.text() == expected; }, step_limit)) << window_.text();
  EXPECT_TRUE(wait_until([&] { return clipboard_text() == "the earlier clipboard"; }, step_limit))
      << "the clipboard is given back: " << clipboard_text();
  EXPECT_TRUE(wait_until([&] { return !overlay_shown(); }, step_limit)) << "the overlay hides after the result";
  EXPECT_TRUE(wait_until([&] { return history().size() == 1; }, step_limit));
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, expected);
  EXPECT_EQ(rows[0].words, 5);
  EXPECT_FALSE(service_.requests("GET", std::string(stream_path)).empty()) << "the stream was tried first";
  EXPECT_GT(loudest_recognised(), speech_rms) << "the recogniser heard the phrase, not silence";
}

TEST_F(Dictation, TheStreamsPartialsThenItsFinalReachTheEntry) {
  service_.control("POST", "/speech/stream",
                   {{"onAudio", {say("partial", "сайн"), say("partial", "сайн байна")}},
                    {"onStop", {say("final", "сайн байна уу найз минь"), stream_end}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  Take take = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(take.listened);
  const std::string expected = "Сайн байна уу найз минь";
  EXPECT_TRUE(wait_until([&] { return window_.text() == expected; }, step_limit)) << window_.text();
  EXPECT_TRUE(wait_until([&] { return history().size() == 1; }, step_limit));
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, expected);
  EXPECT_EQ(rows[0].words, 5);
  auto streams = service_.control("GET", "/speech/streams");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_FALSE(streams[0]["frames"].empty()) << "the audio went out on the stream";
  EXPECT_TRUE(service_.control("GET", "/speech/recognize").empty()) << "no fallback was needed";

  // The user quits (the menu's "Quit" action): the whole signed-in run, its
  // dictation and its end logged no error.
  EXPECT_EQ(scenario_.program()->launch_again({"--quit"}), 0);
  auto status = scenario_.program()->process().wait_for(step_limit);
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(error_lines(scenario_.program()->log()), "");
}

// The cancelled take leaves nothing behind: the next dictation alone arrives.
TEST_F(Dictation, EscapeWhileSpeakingTypesAndSavesNothing) {
  service_.control("POST", "/speech/stream",
                   {{"onAudio", {say("partial", "хэрэггүй")}},
                    {"onStop", {say("final", "хэрэггүй үг"), stream_end}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  Take cancelled = scenario_.hold_shortcut_and_speak([&] {
    x_.press(XK_Escape);
    x_.release(XK_Escape);
  });
  ASSERT_TRUE(cancelled.listened);
  EXPECT_TRUE(wait_until([&] { return !overlay_shown(); }, step_limit)) << "the overlay hides at once";
  EXPECT_TRUE(wait_until(
      [&] {
        auto streams = service_.control("GET", "/speech/streams");
        return streams.size() == 1 && !streams[0]["closedAt"].is_null();
      },
      step_limit))
      << "the stream is abandoned";
  auto texts = service_.control("GET", "/speech/streams")[0]["texts"];
  EXPECT_NE(texts.dump().find("cancel"), std::string::npos) << texts.dump();

  service_.control("POST", "/speech/stream", {{"onStop", {say("final", "дахин оролдъё"), stream_end}}});
  Take next = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(next.listened);
  EXPECT_TRUE(wait_until([&] { return window_.text() == "Дахин оролдъё"; }, step_limit)) << window_.text();
  EXPECT_TRUE(wait_until([&] { return !history().empty(); }, step_limit));
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Дахин оролдъё");
}

// The X server repeats a held key from about half a second on (its
// default): a shortcut with a key of its own stays held through the repeats
// and stops only when the key goes up.
TEST_F(Dictation, AChordHeldThroughAutoRepeatStopsOnlyAtItsRelease) {
  service_.control("POST", "/speech/stream", {{"onStop", {say("final", "сайн байна уу"), stream_end}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  scenario_.use_settings([](settings::Settings& s) { s.basic_shortcut = "Ctrl+Space"; });
  ASSERT_NO_THROW(scenario_.start(true));

  std::string while_held;
  Take take = scenario_.hold_shortcut_and_speak(
      [&] {
        window_.pump_for(std::chrono::milliseconds(1500));
        auto streams = service_.control("GET", "/speech/streams");
        if (!overlay_shown()) while_held = "the overlay hid";
        if (streams.size() != 1 || !streams[0]["closedAt"].is_null()) while_held = "the stream closed";
        if (!streams.empty() && streams[0]["texts"].dump().find("stop") != std::string::npos) {
          while_held = "the take was stopped";
        }
      },
      Chord{{XK_Control_L, XK_space}});
  ASSERT_TRUE(take.listened);
  EXPECT_EQ(while_held, "") << "1.5 s into the hold";
  EXPECT_TRUE(wait_until([&] { return window_.text() == "Сайн байна уу"; }, step_limit)) << window_.text();
  EXPECT_TRUE(wait_until([&] { return history().size() == 1; }, step_limit));
}

// Ctrl, Alt and then A after a pause: the modifiers alone start a basic take,
// the A cancels it and presses the AI shortcut, whose take (held through the
// A's auto-repeat) ends in the AI panel, not in the entry.
TEST_F(Dictation, TheAiChordPressedKeyByKeyOpensTheAiPanel) {
  service_.control("POST", "/speech/stream", {{"onStop", {say("final", "сайн байна уу"), stream_end}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  ASSERT_NO_THROW(scenario_.start(true));

  Take take = scenario_.hold_shortcut_and_speak({}, Chord{{XK_Control_L, XK_Alt_L, XK_a},
                                                          std::chrono::milliseconds(400)});
  ASSERT_TRUE(take.listened);
  const pid_t pid = scenario_.program()->pid();
  EXPECT_TRUE(wait_until([&] { return x_.window_shown(pid, "Taviren Voice AI"); }, step_limit))
      << "the AI panel opens";
  auto streams = service_.control("GET", "/speech/streams");
  ASSERT_EQ(streams.size(), 2u) << "the basic take, then the AI take";
  EXPECT_NE(streams[0]["texts"].dump().find("cancel"), std::string::npos) << streams[0]["texts"].dump();
  EXPECT_EQ(window_.text(), "") << "nothing was inserted";
  EXPECT_TRUE(history().empty());
}

// Characters missing from the layout are typed through key codes mapped for
// the purpose; the program ends cleanly and leaves the key map as it was.
TEST_F(Dictation, TypeModeThenTerminationLeavesTheKeyMapAsItWas) {
  ASSERT_NO_THROW(
      scenario_.use_settings([](settings::Settings& s) { s.inject_method = settings::InjectMethod::Type; }));
  service_.control("POST", "/speech/stream", {{"onStop", {say("final", "өглөөний мэнд"), stream_end}}});
  ASSERT_NO_THROW(scenario_.sign_in());
  const auto key_map = x_.keyboard_map();
  ASSERT_NO_THROW(scenario_.start(true));

  Take take = scenario_.hold_shortcut_and_speak();
  ASSERT_TRUE(take.listened);
  EXPECT_TRUE(wait_until([&] { return window_.text() == "Өглөөний мэнд"; }, step_limit)) << window_.text();
  EXPECT_NE(x_.keyboard_map(), key_map) << "the typed characters' key codes are still mapped at the end";
  scenario_.program()->process().signal(SIGTERM);
  ASSERT_TRUE(wait_until([&] { return scenario_.program()->process().try_wait().has_value(); }, step_limit));
  int status = *scenario_.program()->process().try_wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(x_.keyboard_map(), key_map);
}

TEST_F(Dictation, TheSignedOutStartIsRefusedWithoutReachingTheService) {
  ASSERT_NO_THROW(scenario_.start(false));
  x_.press(XK_Control_L);
  x_.press(XK_Alt_L);
  EXPECT_TRUE(wait_until([&] { return overlay_shown(); }, step_limit)) << "the overlay shows the refusal";
  x_.release(XK_Alt_L);
  x_.release(XK_Control_L);
  // The pages draw without GL, and only the web process loads a driver.
  EXPECT_FALSE(maps_gl_driver(scenario_.program()->pid()));
  // Each error the overlay shows is counted with its code.
  EXPECT_TRUE(wait_until([&] { return scenario_.error_counted("signed-out"); }, step_limit))
      << "the refusal's code";

  EXPECT_FALSE(records_sound(scenario_.program()->pid(), scenario_.home().root())) << "the microphone stays closed";
  EXPECT_TRUE(service_.requests("", std::string(recognize_path)).empty());
  EXPECT_TRUE(service_.requests("", std::string(stream_path)).empty());
  EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace tv::e2e
