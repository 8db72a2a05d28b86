/*
 * Runs the task that takes signals one by one and turns them into fetches and preference syncs.
 * run_remote_task visits each signal with Handle, whose Revs case asks revs_work what is out of
 * date. The auth watch is a second coroutine that only feeds signals into the same channel. What
 * has to outlast a single signal is kept in the shared RemoteState.
 */
#include "remote/remote_task.hpp"

#include "remote/fetch.hpp"
#include "runtime/runtime.hpp"
#include "settings/fields.hpp"

namespace tv::remote {
namespace {

// The signal's handler; one per alternative.
struct Handle {
  // A reference into the frame of run_remote_task, which owns the parts and awaits each handler
  // before going on.
  const RemoteTaskParts& parts;

  runtime::Task<void> operator()(const signal::Startup&) const {
    co_await fetch_remote_config(parts);
    // The configuration is asked for at each Startup, the strings only when none are stored; later
    // changes to them arrive through Revs.
    if (!remote_strings_snapshot(*parts.state)) co_await fetch_remote_strings(parts);
  }

  runtime::Task<void> operator()(const signal::Revs& signal) const {
    // The whole plan is drawn from one copy of the stored record, taken before the first fetch
    // changes it.
    const RevsWork work = revs_work(signal.revs, stored_snapshot(*parts.state));
    if (work.fetch_config) co_await fetch_remote_config(parts);
    if (work.fetch_strings) co_await fetch_remote_strings(parts);
    co_await sync_preferences(parts, work.preferences);
  }

  runtime::Task<void> operator()(const signal::Preferences& signal) const {
    // The change is recorded as pending before anything is sent, so it is not lost if the sync
    // fails.
    if (!signal.changed.empty())
      parts.state->update_stored([&](Stored& stored) { merge(stored.pending_preferences, signal.changed); });
    // Also retries changes left pending by an earlier failure.
    co_await sync_preferences(parts, PreferencesSyncMode::SendPending);
  }

  runtime::Task<void> operator()(const signal::SignedOut&) const {
    // Drops what belongs to the account, so unsent changes do not go to the next one. With no
    // stored revision, a later "7" differs from it and leads to a Fetch. The configuration and
    // strings stay.
    parts.state->update_stored([](Stored& stored) {
      stored.preferences_rev.reset();
      stored.pending_preferences = {};
    });
    // Makes this a coroutine like the other handlers; std::visit needs the same return type from
    // all of them.
    co_return;
  }

  // Each present field of the patch replaces the pending one.
  static void merge(remote::Preferences& pending, const remote::Preferences& patch) {
    // Pending language plus a patch with only tail_ms leaves both pending; a second tail_ms
    // replaces the first.
    settings::for_each_synced_field([&](const auto& field) {
      if (patch.*field.synced) pending.*field.synced = patch.*field.synced;
    });
  }
};

}  // namespace

RevsWork revs_work(const api::ClientRevs& revs, const Stored& stored) {
  RevsWork work;
  work.fetch_config = !revs.config.empty() && (!stored.config || stored.config->rev != revs.config);
  work.fetch_strings = !revs.strings.empty() && (!stored.strings || stored.strings->rev != revs.strings);
  // The order decides: unsent local changes win over any revision from the service. With "4"
  // stored and "5" reported, the result is Fetch, but SendPending if something is pending. "0" is
  // tested before the comparison, so it gives SendAll even when "0" is also what is stored.
  if (!stored.pending_preferences.empty()) {
    work.preferences = PreferencesSyncMode::SendPending;
  } else if (revs.preferences == "0") {
    work.preferences = PreferencesSyncMode::SendAll;
  } else if (!revs.preferences.empty() && stored.preferences_rev != revs.preferences) {
    work.preferences = PreferencesSyncMode::Fetch;
  }
  return work;
}

runtime::Task<void> run_remote_task(RemoteTaskParts parts, runtime::Receiver<RemoteSignal> signals) {
  while (std::optional<RemoteSignal> signal = co_await signals.recv()) {
    co_await std::visit(Handle{parts}, *signal);
  }
}

void spawn_remote_task(const runtime::Executor& executor, RemoteTaskParts parts,
                       runtime::Receiver<RemoteSignal> signals) {
  runtime::spawn(executor, run_remote_task(std::move(parts), std::move(signals)), "remote task");
}

runtime::Task<void> run_remote_auth_watch(runtime::WatchReceiver<auth::AuthSnapshot> auth, RemoteSignals signals) {
  // see src/runtime/coroutine_rules.md: no co_await in a condition
  for (;;) {
    const bool changed = co_await auth.changed();
    if (!changed) co_return;
    const auth::AuthSnapshot state = auth.get();
    if (std::holds_alternative<auth::SignedOut>(state)) {
      signals.send(signal::SignedOut{});
    } else if (const auto& in = std::get<auth::SignedIn>(state); !in.offline && in.account.revs) {
      signals.send(signal::Revs{*in.account.revs});
    }
  }
}

void spawn_remote_auth_watch(const runtime::Executor& executor, runtime::WatchReceiver<auth::AuthSnapshot> auth,
                             RemoteSignals signals) {
  runtime::spawn(executor, run_remote_auth_watch(std::move(auth), std::move(signals)), "remote auth watch");
}

}  // namespace tv::remote
