#pragma once
// What every finished dictation leaves behind, whether its text went in as
// spoken or through the AI panel: a history row, a usage count and an
// analytics event, with the pages and the sync told.
#include "auth/snapshot.hpp"
#include "events/emitter.hpp"
#include "history/save.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"
#include "speech/session_event.hpp"
#include "state/local.hpp"
#include "sync/sync_state.hpp"
#include "usage/usage_log.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tv::app::dictation {

struct KeepParts {
  std::shared_ptr<state::Local> local;
  std::shared_ptr<usage::UsageLog> usage;  // the counts the pages show
  std::function<auth::AuthSnapshot()> auth;
  std::shared_ptr<events::Emitter> events;
  std::shared_ptr<sync::SyncState> sync;  // woken for a row to upload
  // Wakes the analytics flush once a full batch waits.
  std::shared_ptr<runtime::Notify> telemetry_wake;
  runtime::Executor executor;  // where the count's insert runs
};

// How one finish's dictations read in analytics and in the log: each finish
// reports its failures under its own target and in its own words, so the
// filter directives and the texts users and packagers know stay its own.
struct KeepWording {
  std::string_view mode;  // the analytics event's: "FREE" or "AI"
  const log::Target& logger;
  std::string_view save_failed;  // logged at ERROR when the history row is not saved
  // Logged at ERROR when the analytics event is not queued; none: ignored.
  std::optional<std::string_view> queue_failed;
};

// `fallback` is why the cloud engine gave way, if it did. A failed save is
// logged and the rest runs all the same: the dictation still counts. `parts`
// and the wording's target must outlive the task.
runtime::Task<void> keep_dictation(const KeepParts& parts, history::NewDictation row, KeepWording wording,
                                   std::optional<speech::CloudFailure> fallback);

}  // namespace tv::app::dictation
