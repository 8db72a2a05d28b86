#include "app/dictation/wiring.hpp"

#include "config/build_settings.hpp"
#include "keyboard/shortcuts.hpp"
#include "kv/kv_store.hpp"
#include "log/log.hpp"
#include "speech/direct/config.hpp"
#include "speech/direct/recognizer.hpp"
#include "speech/hybrid/engine.hpp"
#include "speech/mic/pulse/pulse_input.hpp"
#include "app/dictation/cloud_access.hpp"
#include "app/dictation/finish.hpp"
#include "app/dictation/session_config.hpp"
#include "app/dictation/stream_url.hpp"
#include "app/dictation/app_ui_port.hpp"
#include "telemetry/queue.hpp"

#include <cstdlib>

namespace tv::app::dictation {
namespace {

const log::Target logger{"taviren_voice_lib::app::dictation"};

std::optional<std::string> stream_url_or_log(const auth::AuthManager& auth) {
  auto url = cloud_stream_url(auth.api().api_base(), builtin_api_host());
  if (!url) logger.info("the API is not one of ours; cloud speech is off");
  return url;
}

std::shared_ptr<speech::SpeechEngine> make_engine(desktop::App& app, const DictationInputs& inputs) {
  auto speech = app.try_state<speech::direct::SpeechState>();
  if (!speech) {
    logger.error("the speech state is not registered before the dictation");
    std::abort();
  }
  auto cloud_state = app.try_state<speech::hybrid::CloudSpeechState>();
  if (!cloud_state) cloud_state = std::make_shared<speech::hybrid::CloudSpeechState>();
  auto& auth = *inputs.auth;

  speech::hybrid::HybridSetup setup{
      .mic = speech::mic::pulse::default_mic(),
      // A new recogniser each time: it takes the overrides valid at that moment.
      .recognizers = [speech]() -> std::shared_ptr<speech::Recognizer> {
        return std::make_shared<speech::direct::DirectRecognizer>(*speech->direct);
      },
      .cloud = std::make_shared<AppCloudAccess>(inputs.events, inputs.auth),
      .stream_url = stream_url_or_log(auth),
      .user_agent = "TavirenVoice/" + auth.api().config().version,
      .installation_id = kv::installation_id(auth.kv_store()),
      .state = std::move(cloud_state),
      .durations = {.no_audio = std::chrono::seconds(3),
                    .connect = std::chrono::milliseconds(1500),
                    .final_wait = std::chrono::seconds(3),
                    .drain = std::chrono::seconds(5)},
  };
  return std::make_shared<speech::hybrid::HybridEngine>(std::move(setup), inputs.runtime->executor(), inputs.clock);
}

// The store as registered when called; none once the application is gone.
std::function<std::shared_ptr<state::Local>()> registered_local(desktop::App& app) {
  return [weak = app.weak_from_this()]() -> std::shared_ptr<state::Local> {
    auto held = weak.lock();
    return held ? held->try_state<state::Local>() : nullptr;
  };
}

// Error counts go to the analytics queue while the user allows it.
ErrorCounter error_counter(desktop::App& app, std::shared_ptr<const runtime::Clock> clock) {
  auto local = registered_local(app);
  return ErrorCounter{.product_analytics = [local]() -> std::optional<bool> {
                        auto held = local();
                        if (!held) return std::nullopt;
                        return held->settings.get().product_analytics;
                      },
                      .queue = [local, clock](std::string code) -> runtime::Task<std::expected<void, std::string>> {
                        auto held = local();
                        if (!held) co_return std::unexpected(std::string("no local store"));
                        auto queued = co_await telemetry::queue_error_event(held->db, clock, std::move(code));
                        if (!queued) co_return std::unexpected(db::error_text(queued.error()));
                        co_return std::expected<void, std::string>{};
                      }};
}

std::shared_ptr<ui::UiPort> make_ui_port(desktop::App& app, std::shared_ptr<events::Emitter> events,
                                         std::shared_ptr<const runtime::Clock> clock) {
  std::weak_ptr<desktop::App> weak = app.weak_from_this();
  return std::make_shared<AppUiPort>(AppUiPort::Options{
      .app = weak,
      .events = events,
      .error_counter = error_counter(app, clock),
      // Shortcuts are registered after the session starts: looked up when used.
      .escape_cancel =
          [weak](bool on) {
            auto app = weak.lock();
            if (!app) return;
            if (auto shortcuts = app->try_state<keyboard::Shortcuts>()) shortcuts->keyboard().set_escape_cancel(on);
          },
  });
}

}  // namespace

session::SessionConfig current_session_config(const desktop::App& app) {
  auto local = app.try_state<state::Local>();
  return session_config_from_settings(local ? local->settings.get() : settings::Settings{});
}

session::SessionHandle build_dictation_wiring(desktop::App& app, const DictationInputs& inputs) {
  auto engine = make_engine(app, inputs);
  auto [done_sender, done_receiver] = runtime::unbounded_channel<QueuedDictation>();
  auto work = std::make_shared<FinishingWork>();
  app.manage(work);
  std::weak_ptr<auth::AuthManager> auth = inputs.auth;

  session::SessionPorts ports{
      .config = current_session_config(app),
      .engine = std::move(engine),
      .injector = inputs.injector,
      .ui = make_ui_port(app, inputs.events, inputs.clock),
      .gate = session::signed_in_gate([auth] {
        auto held = auth.lock();
        return held && std::holds_alternative<auth::SignedIn>(held->auth_snapshot());
      }),
      .clock = session::wall_clock(inputs.clock),
      .done = hand_over(std::move(done_sender), work),
      .blocking = &inputs.runtime->blocking(),
  };
  auto handle = session::start_session(inputs.runtime->executor(), std::move(ports));

  FinishPorts finish{
      .local = registered_local(app),
      .auth = [auth]() -> auth::AuthSnapshot {
        auto held = auth.lock();
        return held ? held->auth_snapshot() : auth::AuthSnapshot{auth::SignedOut{}};
      },
      .events = inputs.events,
      .work = std::move(work),
      .executor = inputs.runtime->executor(),
  };
  runtime::spawn(inputs.runtime->executor(), finish_dictations(std::move(finish), std::move(done_receiver)),
                 "dictation finish");
  return handle;
}

}  // namespace tv::app::dictation
