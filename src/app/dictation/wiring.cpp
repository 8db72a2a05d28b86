/*
 * Assembles the dictation session from the program's parts and starts it together with the task
 * that finishes its dictations. Control enters at the bottom function: it makes the engine and the
 * UI port, opens a channel, gives the sending end to the session and the receiving end to the
 * finish task. Both ends share the same work counter through the parts. The shortcuts do not exist
 * yet at this point, so the UI port reaches them through their slot.
 */
#include "app/dictation/wiring.hpp"

#include "config/build_settings.hpp"
#include "log/log.hpp"
#include "speech/direct/recognizer.hpp"
#include "speech/hybrid/engine.hpp"
#include "speech/mic/pulse/pulse_input.hpp"
#include "app/dictation/cloud_access.hpp"
#include "app/dictation/finish.hpp"
#include "app/dictation/session_config.hpp"
#include "speech/cloud/stream_url.hpp"
#include "app/dictation/app_ui_port.hpp"
#include "telemetry/queue.hpp"

namespace tv::app::dictation {
namespace {

const log::Target logger{"taviren_voice_lib::startup::dictation"};

// No URL is a normal outcome: the engine is still built, with its stream URL left empty.
std::optional<std::string> stream_url_or_log(const api::ApiClient& api) {
  auto url = speech::cloud::cloud_stream_url(api.api_base(), speech::cloud::builtin_api_host());
  if (!url) logger.info("the API is not one of ours; cloud speech is off");
  return url;
}

// The recogniser factory outlives this call, so it captures its own shared pointer to the speech
// state and not the borrowed parts.
std::shared_ptr<speech::SpeechEngine> make_engine(const DictationParts& parts) {
  auto speech = parts.speech;
  const api::ApiClient& api = *parts.api;

  speech::hybrid::HybridParts setup{
      .mic = speech::mic::pulse::default_mic(),
      // A new recogniser each time: it takes the overrides valid at that moment.
      .recognizers = [speech]() -> std::shared_ptr<speech::Recognizer> {
        return std::make_shared<speech::direct::DirectRecognizer>(*speech->direct);
      },
      .cloud = std::make_shared<AppCloudAccess>(parts.events, parts.auth),
      .stream_url = stream_url_or_log(api),
      .user_agent = "TavirenVoice/" + api.config().version,
      .installation_id = api.installation_id(),
      .state = parts.cloud_state,
      .durations = {.no_audio = std::chrono::seconds(3),
                    .connect = std::chrono::milliseconds(1500),
                    .final_wait = std::chrono::seconds(3),
                    .drain = std::chrono::seconds(5)},
  };
  return std::make_shared<speech::hybrid::HybridEngine>(std::move(setup), parts.runtime->executor(), parts.clock);
}

// Error counts go to the analytics queue while the user allows it.
ErrorCounter error_counter(std::shared_ptr<state::Local> local, std::shared_ptr<const runtime::Clock> clock) {
  // The setting is read at each question, so a change by the user counts from the next error on
  // without rebuilding the port.
  return ErrorCounter{.product_analytics = [local]() -> std::optional<bool> {
                        return local->settings.get().product_analytics;
                      },
                      .queue = [local, clock](std::string code) -> runtime::Task<std::expected<void, std::string>> {
                        auto queued = co_await telemetry::queue_error_event(local->db, clock, std::move(code));
                        if (!queued) co_return std::unexpected(db::error_text(queued.error()));
                        co_return std::expected<void, std::string>{};
                      }};
}

// The port gets a weak pointer to the application, so the session that owns the port does not keep
// the application alive through it.
std::shared_ptr<ui::UiPort> make_ui_port(desktop::App& app, const DictationParts& parts) {
  return std::make_shared<AppUiPort>(AppUiPort::Parts{
      .app = app.weak_from_this(),
      .events = parts.events,
      .error_counter = error_counter(parts.local, parts.clock),
      .escape_cancel =
          [shortcuts = parts.shortcuts](bool on) {
            // Until set-up has filled the slot, switching Escape on or off does nothing.
            if (const auto* made = shortcuts->get()) (*made)->keyboard().set_escape_cancel(on);
          },
      .indicator = parts.indicator,
      .panel = parts.panel,
      .focus = parts.focus,
  });
}

}  // namespace

// The runtime must not be null and must outlive the session, which keeps a plain pointer to its
// blocking pool.
session::SessionHandle build_dictation_wiring(desktop::App& app, const DictationParts& parts) {
  auto engine = make_engine(parts);
  auto [done_sender, done_receiver] = runtime::unbounded_channel<QueuedDictation>();
  // Weak, so the gate itself does not keep the auth manager alive; once the manager is gone, the
  // gate's check answers false, as for a signed-out user.
  std::weak_ptr<auth::AuthManager> auth = parts.auth;

  session::SessionParts session_parts{
      .config = session_config_from_settings(parts.local->settings.get()),
      .engine = std::move(engine),
      .injector = parts.injector,
      .ui = make_ui_port(app, parts),
      .gate = session::signed_in_gate([auth] {
        auto held = auth.lock();
        return held && std::holds_alternative<auth::SignedIn>(held->auth_snapshot());
      }),
      .clock = session::wall_clock(parts.clock),
      .done = hand_over(std::move(done_sender), parts.work),
      .blocking = &parts.runtime->blocking(),
  };
  auto handle = session::spawn_session(parts.runtime->executor(), std::move(session_parts));

  DictationFinishParts finish{.keep = parts.keep, .work = parts.work};
  // Started after the session without a gap in the bookkeeping: the channel already exists, so a
  // dictation finished earlier waits in it.
  runtime::spawn(parts.runtime->executor(), finish_dictations(std::move(finish), std::move(done_receiver)),
                 "dictation finish");
  return handle;
}

}  // namespace tv::app::dictation
