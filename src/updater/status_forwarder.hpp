#pragma once
// Hands every published update status on (to the menu and the windows).
#include "runtime/task.hpp"
#include "runtime/watch.hpp"
#include "updater/update_status.hpp"

#include <functional>

namespace tv::updater {

using DeliverStatus = std::function<void(const UpdateStatus&)>;

// Until the status watch is gone; emits nothing at start. Statuses published
// in quick succession may arrive as the latest one alone.
runtime::Task<void> run_update_status_forwarder(runtime::WatchReceiver<UpdateStatus> statuses,
                                                DeliverStatus deliver);
void spawn_update_status_forwarder(const runtime::Executor& executor, runtime::WatchReceiver<UpdateStatus> statuses,
                                   DeliverStatus deliver);

}  // namespace tv::updater
