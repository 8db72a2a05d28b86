/*
 * Connects the cached remote configuration and the remote task to the rest of the program. The
 * cache is put in force at start-up, before the task exists. After that, other parts reach the
 * task through copies of one signal sender, wrapped in plain callbacks so that they need not know
 * the channel.
 */
#include "app/remote/remote_setup.hpp"

#include "ui_text/ui_text.hpp"

namespace tv::app::remote {

std::shared_ptr<tv::remote::RemoteState> load_remote_state(const std::filesystem::path& data_dir) {
  const std::filesystem::path path = data_dir / "remote.json";
  tv::remote::Stored stored = tv::remote::read_remote_cache(path);
  // The strings are copied out before `stored` is moved into the state below.
  ui_text::set_string_overrides(stored.strings ? std::optional<nlohmann::json>(stored.strings->messages)
                                               : std::nullopt);
  return std::make_shared<tv::remote::RemoteState>(path, std::move(stored));
}

std::function<speech::direct::SpeechOverrides()> remote_speech_overrides(
    std::shared_ptr<const tv::remote::RemoteState> state) {
  return [state = std::move(state)] { return tv::remote::remote_config_snapshot(*state).speech; };
}

tv::remote::RemoteSignals spawn_remote_tasks(const runtime::Executor& executor, tv::remote::RemoteTaskParts parts,
                                             runtime::WatchReceiver<auth::AuthSnapshot> auth) {
  auto [sender, receiver] = runtime::unbounded_channel<tv::remote::RemoteSignal>();
  tv::remote::RemoteSignals signals{std::move(sender)};
  tv::remote::spawn_remote_task(executor, std::move(parts), std::move(receiver));
  // Sent before the auth watch exists, so Startup is ahead of any signal the watch sends; the
  // channel holds it until the task reads it.
  signals.send(tv::remote::signal::Startup{});
  tv::remote::spawn_remote_auth_watch(executor, std::move(auth), signals);
  return signals;
}

tv::remote::SendPreferences forward_preferences(tv::remote::RemoteSignals signals) {
  return [signals = std::move(signals)](const tv::remote::Preferences& changed) {
    signals.send(tv::remote::signal::Preferences{changed});
  };
}

std::function<void(const api::ClientRevs&)> forward_server_revs(tv::remote::RemoteSignals signals) {
  return
      [signals = std::move(signals)](const api::ClientRevs& revs) { signals.send(tv::remote::signal::Revs{revs}); };
}

}  // namespace tv::app::remote
