/*
 * Runs one dictation from clean state to stored result. The constructor clears what earlier runs
 * left and renders the phrase to a WAV file; sign_in, finish_stream_with and use_settings prepare
 * what start then launches the program on. speak_between carries a take: begin, wait for overlay
 * and capture stream, play, end. These waits go through wait_until, which keeps the test's own
 * window responsive meanwhile. Results are read from the program's SQLite file, opened afresh on
 * each call.
 */
#include "e2e/scenario.hpp"

#include "config/build_settings.hpp"
#include "e2e/sound.hpp"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <stdexcept>

// Xlib's macros (None, Status, …) come last.
#include "e2e/x_desktop.hpp"

namespace tv::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Between the capture stream opening and the sound, and between the end of
// the sound and the release: the sound server's own latency.
constexpr auto sound_latency = 300ms;

void require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

}  // namespace

DictationScenario::DictationScenario(const std::string& phrase)
    : service_(test::DevService::default_tenant(std::string(config::api_base))),
      keychain_(std::string(config::identifier)),
      x_(std::make_unique<XDesktop>()) {
  // The tenant and the keychain entry outlive a run, so both are cleared before sign_in puts a new
  // token in place.
  service_.reset();
  keychain_.remove();
  wav_ = spoken_wav(home_.root(), phrase);
}

DictationScenario::~DictationScenario() {
  // The program goes first: while it runs it can still store a refreshed token, which would bring
  // the entry back after the removal.
  stop();
  keychain_.remove();
}

void DictationScenario::sign_in() {
  auto session = service_.control("POST", "/account/session", nlohmann::json::object());
  auto stored = keychain_.set(session.at("refreshToken").get<std::string>());
  if (!stored) throw std::runtime_error("the keychain refused the token: " + stored.error());
}

void DictationScenario::finish_stream_with(const std::string& text) const {
  // nlohmann reads a list of key and value pairs as an object and other lists as an array, so
  // onStop becomes an array of two objects, the final result before the end.
  service_.control("POST", "/speech/stream",
                   {{"onStop", {{{"send", {{"type", "final"}, {"text", text}}}}, {{"send", {{"type", "end"}}}}}}});
}

void DictationScenario::use_settings(const std::function<void(settings::Settings&)>& change) {
  change_settings(home_, change);
}

void DictationScenario::start(bool signed_in, Launch launch, std::string_view ready) {
  // The program's windows go to the X display its environment names (a
  // desktop's Xwayland): its overlay is looked for there.
  if (auto display = launch.env.find("DISPLAY"); display != launch.env.end()) {
    // The old XDesktop is destroyed before the new one is made; if that throws, x_ stays null.
    x_.reset();
    x_ = std::make_unique<XDesktop>(display->second.c_str());
  }
  // Read before launch is moved into the Program below. When false, speak_between goes by the
  // capture stream alone.
  overlay_on_x_ = std::ranges::find(launch.unset, "DISPLAY") == launch.unset.end();
  // Our own lines from DEBUG on, and the errors of the libraries under us
  // (GLib, GTK, WebKit) too.
  program_ = std::make_unique<Program>(home_, "error,taviren_voice_lib=debug", std::move(launch));
  require(wait_until([&] { return program_->logged(ready); }, start_limit),
          "the program did not log " + std::string(ready));
  if (signed_in) {
    auto account_stored = [&] {
      std::ifstream file(home_.data_dir() / "kv.json");
      // The file may be absent or half written while the program starts. Parsing without
      // exceptions then gives a value that is no object, and the next poll tries again.
      auto kv = nlohmann::json::parse(file, nullptr, false);
      return kv.is_object() && kv.value("account", nlohmann::json()).is_object() &&
             kv.value("ownerUserId", nlohmann::json()).is_string();
    };
    require(wait_until(account_stored, start_limit), "the account was not fetched");
  }
  window_.focus();
}

bool DictationScenario::stop() {
  // A program never started or already ended counts as stopped, so the signal only goes to one
  // still running.
  if (!program_ || program_->process().try_wait()) return true;
  program_->process().signal(SIGTERM);
  return wait_until([&] { return program_->process().try_wait().has_value(); }, step_limit);
}

bool DictationScenario::wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The condition may have come true between the check above and the program's end, so it is
    // asked once more instead of waiting out the limit.
    if (program_ && program_->process().try_wait()) return done();
    window_.pump_for(20ms);
  }
  return true;
}

Chord DictationScenario::basic_chord() { return Chord{{XK_Control_L, XK_Alt_L}}; }

Take DictationScenario::hold_shortcut_and_speak(const std::function<void()>& during, const Chord& chord) {
  return speak_between(
      [&] {
        // For Ctrl+Alt, i = 0 presses Control at once and i = 1 waits out the pause before Alt;
        // the release then lets go of Alt first.
        for (std::size_t i = 0; i < chord.keys.size(); ++i) {
          if (i + 1 == chord.keys.size()) window_.pump_for(chord.pause_before_last);
          x_->press(chord.keys[i]);
        }
      },
      [&] {
        for (auto key = chord.keys.rbegin(); key != chord.keys.rend(); ++key) x_->release(*key);
      },
      during);
}

Take DictationScenario::speak_between(const std::function<void()>& begin, const std::function<void()>& end,
                                      const std::function<void()>& during) {
  Take take;
  begin();
  take.overlay_seen = overlay_on_x_ && wait_until([&] { return overlay_shown(); }, step_limit);
  // An expected overlay that never showed makes this false at once, without a second wait of
  // step_limit.
  take.listened = (take.overlay_seen || !overlay_on_x_) &&
                  wait_until([&] { return records_sound(program_->pid(), home_.root()); }, step_limit);
  if (take.listened) {
    // Sound played before the capture is really running would cost the phrase its beginning.
    window_.pump_for(sound_latency);
    auto playing = play(wav_);
    if (during) {
      window_.pump_for(sound_latency);
      during();
    }
    wait_until([&] { return playing->try_wait().has_value(); }, step_limit);
    window_.pump_for(sound_latency);
  }
  // Runs even when nothing listened, so the keys do not stay down.
  end();
  return take;
}

bool DictationScenario::overlay_shown() const { return x_->overlay_shown(program_->pid()); }

std::vector<nlohmann::json> DictationScenario::queued_events() const {
  std::vector<nlohmann::json> events;
  // Without the file a read-only open would throw, as it does not create one; no database yet
  // means no events.
  if (!fs::exists(home_.voice_db())) return events;
  SQLite::Database db(home_.voice_db().string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(db, "SELECT payload FROM telemetry_queue ORDER BY id");
  while (query.executeStep()) {
    events.push_back(nlohmann::json::parse(query.getColumn(0).getString(), nullptr, false));
  }
  return events;
}

bool DictationScenario::error_counted(std::string_view code) const {
  return std::ranges::any_of(queued_events(), [&](const nlohmann::json& event) {
    // The props must equal the code object exactly: one more key and the event does not match.
    // Events already flushed from the queue are not found.
    return event.value("name", "") == "dictation.error" &&
           event.value("props", nlohmann::json()) == nlohmann::json{{"code", code}};
  });
}

std::vector<HistoryRow> DictationScenario::history() const {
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

}  // namespace tv::e2e
