#pragma once
// The remote task's world against a fresh dev-service tenant: the account
// (AuthHarness), a real "voice.db" and "remote.json" in its directory, and
// the events the pages would hear.

#include "remote/remote_task.hpp"
#include "settings/store.hpp"
#include "app/remote/remote_host.hpp"
#include "app/remote/remote_setup.hpp"
#include "state/local.hpp"
#include "support/auth_harness.hpp"
#include "support/recording_emitter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

namespace tv::test {

struct RemoteHarness : AuthHarness {
  std::shared_ptr<events::RecordingEmitter> events = std::make_shared<events::RecordingEmitter>();
  std::shared_ptr<state::Local> local = open_local();
  std::shared_ptr<remote::RemoteState> state = app::remote::load_remote_state(dir);
  std::vector<settings::Settings> configured;  // what the session was sent
  std::atomic<int> menu_refreshes = 0;

  std::shared_ptr<state::Local> open_local() {
    auto made = state::init_state_db(runtime, dir, clock);
    if (!made) throw std::runtime_error(made.error().message);
    return *made;
  }

  app::remote::SyncedSettingsParts settings_parts() {
    return {[this](const settings::Settings& s) { configured.push_back(s); }, events};
  }

  remote::RemoteTaskParts task_parts() {
    return remote::RemoteTaskParts{
        events,
        *api,
        state,
        "0.3.1",
        "linux",
        app::remote::make_remote_host(manager, *api, local, settings_parts(), [this] { ++menu_refreshes; })};
  }

  // Runs the task over `signals` until it has handled them all.
  void handle(std::vector<remote::RemoteSignal> signals) {
    auto [sender, receiver] = runtime::unbounded_channel<remote::RemoteSignal>();
    for (auto& s : signals) (void)sender.send(std::move(s));
    { auto closing = std::move(sender); }
    run(remote::run_remote_task(task_parts(), std::move(receiver)));
  }

  // Signed in and online through the service's sign-in (the account's revisions with it).
  void sign_in() {
    stored_session();
    run(manager->refresh_tokens());
    ASSERT_TRUE(auth::is_signed_in_online(manager->auth_snapshot()));
  }

  // "Restarts": the state read back from "remote.json".
  void reload() { state = app::remote::load_remote_state(dir); }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& sent : events->sent()) names.push_back(sent.event);
    return names;
  }

  // The record in "voice.db".
  settings::Settings saved_settings() {
    auto loaded = run(settings::load_settings(local->db));
    if (!loaded) throw std::runtime_error(loaded.error().message);
    return *loaded;
  }

  std::string file() const {
    std::ifstream in(dir / "remote.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

}  // namespace tv::test
