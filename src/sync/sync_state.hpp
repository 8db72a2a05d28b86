#pragma once
// What the cloud-history sync shares with the rest of the program: the wake
// of its worker and the status the worker publishes.
#include "runtime/notify.hpp"
#include "runtime/watch.hpp"
#include "sync/sync_status.hpp"

namespace tv::sync {

struct SyncState {
  // Wakes the worker: a dictation to upload, cloud history turned on.
  runtime::Notify wake;
  runtime::Watch<SyncStatus> status{SyncStatus{}};
};

}  // namespace tv::sync
