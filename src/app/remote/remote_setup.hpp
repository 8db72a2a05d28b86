#pragma once
// The set-up steps of the remote configuration: the cache read before any
// state is registered, and the task with its auth watch.

#include "api/records.hpp"
#include "auth/snapshot.hpp"
#include "remote/state.hpp"
#include "remote/remote_task.hpp"
#include "runtime/watch.hpp"
#include "speech/direct/overrides.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace tv::app::remote {

// Reads "remote.json" in `data_dir`, makes its strings (or none) the native
// UI-text overrides and builds the state from it.
std::shared_ptr<tv::remote::RemoteState> load_remote_state(const std::filesystem::path& data_dir);

// The recogniser overrides of the configuration in force, read at each call.
std::function<speech::direct::SpeechOverrides()> remote_speech_overrides(
    std::shared_ptr<const tv::remote::RemoteState> state);

// Creates the signal channel, starts the task, sends Startup, starts the
// auth watch on `auth` and returns the sender to register. `auth` must be
// made before the token refresh loop starts, so that a session its first
// refresh restores reaches the task as Revs.
tv::remote::RemoteSignals spawn_remote_tasks(const runtime::Executor& executor, tv::remote::RemoteTaskParts parts,
                                             runtime::WatchReceiver<auth::AuthSnapshot> auth);

// The preferences sender of the settings and the AI panel: Preferences on the
// channel, never waiting; dropped once the task has ended.
tv::remote::SendPreferences forward_preferences(tv::remote::RemoteSignals signals);

// The analytics flush's revisions callback: Revs on the channel, never
// waiting; dropped once the task has ended.
std::function<void(const api::ClientRevs&)> forward_server_revs(tv::remote::RemoteSignals signals);

}  // namespace tv::app::remote
