// Dictation with the real program: started as at login in the private desktop
// session, signed in through the keyring, against its own development
// service; the shortcut held with XTest while a spoken phrase plays into the
// null sink that is the default source, the text read back from a focused
// GTK entry, the history from voice.db.
#include "auth/secret/secret_token_store.hpp"
#include "config/build_settings.hpp"
#include "e2e/program.hpp"
#include "e2e/sound.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"
#include "state/local.hpp"
#include "support/dev_service.hpp"
#include "x11/text_window.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>

// Xlib's macros (None, Status, …) come last.
#include "e2e/x_desktop.hpp"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view recognize_path = "/speech-api/v2/recognize";
constexpr std::string_view stream_path = "/v1/speech/stream";
constexpr std::string_view listener_active = "keyboard listener active=true";
// The program starts WebKit's processes: slow on a loaded machine.
constexpr auto start_limit = 40s;
constexpr auto step_limit = 20s;
// Between the capture stream opening and the sound, and between the end of
// the sound and the release: the sound server's own latency.
constexpr auto sound_latency = 300ms;
// Above any silence of the null sink (exact zeros), far below speech.
constexpr double speech_rms = 200;

struct HistoryRow {
  std::string text;
  std::int64_t words = 0;
};

class Dictation : public ::testing::Test {
 protected:
  void SetUp() override {
    service_.reset();
    keychain_.remove();
  }

  void TearDown() override {
    if (program_ && !program_->process().try_wait()) {
      program_->process().signal(SIGTERM);
      wait_until([&] { return program_->process().try_wait().has_value(); }, step_limit);
    }
    if (HasFailure() && program_) std::cerr << "--- the program's log ---\n" << program_->log();
    keychain_.remove();
  }

  // A session made at the service; its refresh token is where the program
  // looks for it.
  void sign_in() {
    auto session = service_.control("POST", "/account/session", nlohmann::json::object());
    auto stored = keychain_.set(session.at("refreshToken").get<std::string>());
    ASSERT_TRUE(stored.has_value()) << stored.error();
  }

  void use_settings(const std::function<void(settings::Settings&)>& change) {
    runtime::Runtime runtime({.workers = 1, .blocking_threads = 1});
    auto local = state::init_state_db(runtime, home_.data_dir(), std::make_shared<const runtime::SystemClock>());
    ASSERT_TRUE(local.has_value()) << local.error().message;
    settings::Settings next = (*local)->settings.get();
    change(next);
    auto saved = runtime::block_on(runtime, settings::save_settings((*local)->db, next));
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    runtime.shutdown();
  }

  // Starts the program and waits until its shortcuts listen (and, when
  // signed in, until it has fetched the account); the entry then takes the
  // focus back from whatever the start showed.
  void start(bool signed_in) {
    program_ = std::make_unique<Program>(home_, "taviren_voice_lib=debug");
    ASSERT_TRUE(wait_until([&] { return program_->logged(listener_active); }, start_limit))
        << "the keyboard listener did not become active";
    if (signed_in) {
      ASSERT_TRUE(wait_until([&] { return account_stored(); }, start_limit)) << "the account was not fetched";
    }
    window_.focus();
  }

  bool account_stored() const {
    std::ifstream file(home_.data_dir() / "kv.json");
    auto kv = nlohmann::json::parse(file, nullptr, false);
    return kv.is_object() && kv.value("account", nlohmann::json()).is_object() &&
           kv.value("ownerUserId", nlohmann::json()).is_string();
  }

  // Runs the test's GTK loop (the entry, the clipboard) until `done`, the
  // program's end or the limit.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (program_ && program_->process().try_wait()) return done();
      window_.pump_for(20ms);
    }
    return true;
  }

  bool overlay_shown() const { return x_.overlay_shown(program_->pid()); }

  struct Take {
    bool overlay_seen = false;
    bool listened = false;  // the capture stream was open
  };

  // Holds the basic shortcut (Ctrl+Alt) while the phrase plays, from once the
  // program listens to the microphone until the sound has been played;
  // `during` runs while the sound plays.
  Take hold_shortcut_and_speak(const std::function<void()>& during = {}) {
    Take take;
    x_.press(XK_Control_L);
    x_.press(XK_Alt_L);
    take.overlay_seen = wait_until([&] { return overlay_shown(); }, step_limit);
    take.listened =
        take.overlay_seen && wait_until([&] { return records_sound(program_->pid(), home_.root()); }, step_limit);
    if (take.listened) {
      window_.pump_for(sound_latency);
      auto playing = play(wav_);
      if (during) {
        window_.pump_for(sound_latency);
        during();
      }
      wait_until([&] { return playing->try_wait().has_value(); }, step_limit);
      window_.pump_for(sound_latency);
    }
    x_.release(XK_Alt_L);
    x_.release(XK_Control_L);
    return take;
  }

  std::vector<HistoryRow> history() const {
    std::vector<HistoryRow> rows;
    if (!fs::exists(home_.voice_db())) return rows;
    SQLite::Database db(home_.voice_db().string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(
        db, "SELECT original_text, word_count FROM history WHERE deleted_at IS NULL ORDER BY created_at");
    while (query.executeStep()) {
      rows.push_back({query.getColumn(0).getString(), query.getColumn(1).getInt64()});
    }
    return rows;
  }

  // The payloads of the analytics events waiting to be sent.
  std::vector<nlohmann::json> queued_events() const {
    std::vector<nlohmann::json> events;
    if (!fs::exists(home_.voice_db())) return events;
    SQLite::Database db(home_.voice_db().string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT payload FROM telemetry_queue ORDER BY id");
    while (query.executeStep()) {
      events.push_back(nlohmann::json::parse(query.getColumn(0).getString(), nullptr, false));
    }
    return events;
  }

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

  test::DevService service_ = test::DevService::default_tenant(std::string(config::api_base));
  auth::SecretTokenStore keychain_{std::string(config::identifier)};
  ProgramHome home_;
  testing::TextWindow window_;
  XDesktop x_;  // after the window: GTK's X error handler is in place
  fs::path wav_ = spoken_wav(home_.root(), "сайн байна уу, өнөөдөр цаг агаар сайхан байна");
  std::unique_ptr<Program> program_;
};

nlohmann::json say(std::string_view type, std::string_view text) {
  return {{"send", {{"type", type}, {"text", text}}}};
}

const nlohmann::json stream_end = {{"send", {{"type", "end"}}}};

TEST_F(Dictation, ARefusedStreamFallsBackToTheOneShotRecogniserAndPastes) {
  service_.script({{"method", "GET"}, {"path", stream_path}, {"status", 401},
                   {"json", {{"error", {{"code", "unauthorized"}}}}}});
  service_.control("POST", "/speech/recognize", {{"transcript", "өнөөдөр  цаг агаар сайхан байна"}});
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(start(true));
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "the earlier clipboard", -1);

  Take take = hold_shortcut_and_speak();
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
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(start(true));

  Take take = hold_shortcut_and_speak();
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
}

// The cancelled take leaves nothing behind: the next dictation alone arrives.
TEST_F(Dictation, EscapeWhileSpeakingTypesAndSavesNothing) {
  service_.control("POST", "/speech/stream",
                   {{"onAudio", {say("partial", "хэрэггүй")}},
                    {"onStop", {say("final", "хэрэггүй үг"), stream_end}}});
  ASSERT_NO_FATAL_FAILURE(sign_in());
  ASSERT_NO_FATAL_FAILURE(start(true));

  Take cancelled = hold_shortcut_and_speak([&] {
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
  Take next = hold_shortcut_and_speak();
  ASSERT_TRUE(next.listened);
  EXPECT_TRUE(wait_until([&] { return window_.text() == "Дахин оролдъё"; }, step_limit)) << window_.text();
  EXPECT_TRUE(wait_until([&] { return !history().empty(); }, step_limit));
  auto rows = history();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "Дахин оролдъё");
}

// Characters missing from the layout are typed through key codes mapped for
// the purpose; the program ends cleanly and leaves the key map as it was.
TEST_F(Dictation, TypeModeThenTerminationLeavesTheKeyMapAsItWas) {
  ASSERT_NO_FATAL_FAILURE(
      use_settings([](settings::Settings& s) { s.inject_method = settings::InjectMethod::Type; }));
  service_.control("POST", "/speech/stream", {{"onStop", {say("final", "өглөөний мэнд"), stream_end}}});
  ASSERT_NO_FATAL_FAILURE(sign_in());
  const auto key_map = x_.keyboard_map();
  ASSERT_NO_FATAL_FAILURE(start(true));

  Take take = hold_shortcut_and_speak();
  ASSERT_TRUE(take.listened);
  EXPECT_TRUE(wait_until([&] { return window_.text() == "Өглөөний мэнд"; }, step_limit)) << window_.text();
  EXPECT_NE(x_.keyboard_map(), key_map) << "the typed characters' key codes are still mapped at the end";
  program_->process().signal(SIGTERM);
  ASSERT_TRUE(wait_until([&] { return program_->process().try_wait().has_value(); }, step_limit));
  int status = *program_->process().try_wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_EQ(x_.keyboard_map(), key_map);
}

TEST_F(Dictation, TheSignedOutStartIsRefusedWithoutReachingTheService) {
  ASSERT_NO_FATAL_FAILURE(start(false));
  x_.press(XK_Control_L);
  x_.press(XK_Alt_L);
  EXPECT_TRUE(wait_until([&] { return overlay_shown(); }, step_limit)) << "the overlay shows the refusal";
  x_.release(XK_Alt_L);
  x_.release(XK_Control_L);
  // Each error the overlay shows is counted with its code.
  const nlohmann::json refusal = {{"code", "signed-out"}};
  EXPECT_TRUE(wait_until(
      [&] {
        auto events = queued_events();
        return std::ranges::any_of(events, [&](const nlohmann::json& event) {
          return event.value("name", "") == "dictation.error" && event.value("props", nlohmann::json()) == refusal;
        });
      },
      step_limit))
      << "the refusal's code";

  EXPECT_FALSE(records_sound(program_->pid(), home_.root())) << "the microphone stays closed";
  EXPECT_TRUE(service_.requests("", std::string(recognize_path)).empty());
  EXPECT_TRUE(service_.requests("", std::string(stream_path)).empty());
  EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace tv::e2e
