#pragma once
// A dictation as a user makes it: the program started as at login in a home
// of its own against the development service on the built-in port (default
// tenant), signed in through the keyring, a focused GTK entry as the target,
// the basic shortcut held with XTest while a spoken phrase plays into the
// null sink that is the default source. Failures of the set-up throw.

#include "auth/secret/secret_token_store.hpp"
#include "e2e/program.hpp"
#include "settings/settings.hpp"
#include "support/dev_service.hpp"
#include "support/text_window.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::e2e {

class XDesktop;

struct HistoryRow {
  std::string text;
  std::int64_t words = 0;
};

// The keys of a shortcut in the order they go down (and up in reverse), with
// an optional pause before the last one goes down.
struct Chord {
  std::vector<unsigned long> keys;  // X key symbols
  std::chrono::milliseconds pause_before_last{0};
};

struct Take {
  // Seen on the program's X display; false where it has none.
  bool overlay_seen = false;
  bool listened = false;  // the capture stream was open
};

class DictationScenario {
 public:
  // The program starts WebKit's processes: slow on a loaded machine.
  static constexpr std::chrono::seconds start_limit{40};
  static constexpr std::chrono::seconds step_limit{20};

  // Resets the service's default tenant and the keychain entry; `phrase` is
  // spoken by espeak-ng.
  explicit DictationScenario(const std::string& phrase);
  // Ends the program (SIGTERM) if it still runs; removes the keychain entry.
  ~DictationScenario();
  DictationScenario(const DictationScenario&) = delete;
  DictationScenario& operator=(const DictationScenario&) = delete;

  // A session made at the service; its refresh token is where the program
  // looks for it.
  void sign_in();
  // The speech stream answers the end of the audio with `text` as its final
  // result, then ends.
  void finish_stream_with(const std::string& text) const;
  // Changes the settings in the program's home (before it starts).
  void use_settings(const std::function<void(settings::Settings&)>& change);
  // Starts the program and waits until it logs `ready` (by default: its
  // shortcuts listen) and, when signed in, until it has fetched the account;
  // the entry then takes the focus back from whatever the start showed.
  void start(bool signed_in, Launch launch = {}, std::string_view ready = "keyboard listener active=true");

  // Plays the phrase once the program listens to the microphone, after
  // `begin` started the dictation; `end` ends it after the sound; `during`
  // runs while the sound plays.
  Take speak_between(const std::function<void()>& begin, const std::function<void()>& end,
                     const std::function<void()>& during = {});
  // Sends SIGTERM and waits for the end; false when it did not end in time.
  bool stop();

  // Runs the GTK loop (the entry, the clipboard) until `done`, the program's
  // end or the limit.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

  // Holds a shortcut (by default the basic one, Ctrl+Alt) while the phrase
  // plays, from once the program listens to the microphone until the sound
  // has been played; `during` runs while the sound plays.
  Take hold_shortcut_and_speak(const std::function<void()>& during = {}, const Chord& chord = basic_chord());
  static Chord basic_chord();

  bool overlay_shown() const;
  std::vector<HistoryRow> history() const;
  // The payloads of the analytics events waiting to be sent.
  std::vector<nlohmann::json> queued_events() const;
  // Whether the overlay's error `code` was counted (each error it shows is).
  bool error_counted(std::string_view code) const;

  const test::DevService& service() const { return service_; }
  const ProgramHome& home() const { return home_; }
  testing::TextWindow& window() { return window_; }
  // Include "e2e/x_desktop.hpp" last to use it (Xlib's macros).
  const XDesktop& x() const { return *x_; }
  Program* program() { return program_.get(); }

 private:
  test::DevService service_;
  auth::SecretTokenStore keychain_;
  ProgramHome home_;
  testing::TextWindow window_;
  std::unique_ptr<XDesktop> x_;  // after the window: GTK's X error handler is in place
  // False for a program with no X display (its windows native Wayland ones).
  bool overlay_on_x_ = true;
  std::filesystem::path wav_;
  std::unique_ptr<Program> program_;
};

}  // namespace tv::e2e
