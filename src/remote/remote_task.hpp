#pragma once
// The one task that keeps the configuration, the UI strings and the
// preferences in step with the service, and the signals that drive it.

#include "api/records.hpp"
#include "auth/snapshot.hpp"
#include "remote/state.hpp"
#include "remote/sync.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "runtime/watch.hpp"

#include <variant>

namespace tv::remote {

namespace signal {
struct Startup {};
// The service's current revisions ("" where it gave none).
struct Revs {
  api::ClientRevs revs;
};
// The locally changed preferences (possibly none).
struct Preferences {
  remote::Preferences changed;
};
struct SignedOut {};
}  // namespace signal

using RemoteSignal = std::variant<signal::Startup, signal::Revs, signal::Preferences, signal::SignedOut>;

// The sending side, registered for the commands; a send never waits and a
// signal sent after the task has ended is dropped.
struct RemoteSignals {
  runtime::UnboundedSender<RemoteSignal> sender;
  void send(RemoteSignal signal) const { (void)sender.send(std::move(signal)); }
};

// What a Revs signal calls for, given the stored record.
struct RevsWork {
  bool fetch_config = false;
  bool fetch_strings = false;
  PreferencesSyncMode preferences = PreferencesSyncMode::Nothing;
  bool operator==(const RevsWork&) const = default;
};
RevsWork revs_work(const api::ClientRevs& revs, const Stored& stored);

// Handles the signals one at a time, to completion, in arrival order, until
// every sender is gone. Failures are logged by the operations and never end it.
runtime::Task<void> run_remote_task(RemoteTaskParts parts, runtime::Receiver<RemoteSignal> signals);
void spawn_remote_task(const runtime::Executor& executor, RemoteTaskParts parts,
                       runtime::Receiver<RemoteSignal> signals);

// Each change of the auth state: SignedOut when signed out, Revs with the
// account's revisions when signed in and online, nothing otherwise. Ends
// with the watch.
runtime::Task<void> run_remote_auth_watch(runtime::WatchReceiver<auth::AuthSnapshot> auth, RemoteSignals signals);
void spawn_remote_auth_watch(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                             RemoteSignals signals);

}  // namespace tv::remote
