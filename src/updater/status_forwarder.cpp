#include "updater/status_forwarder.hpp"

#include "runtime/runtime.hpp"

namespace tv::updater {

runtime::Task<void> run_update_status_forwarder(runtime::WatchReceiver<UpdateStatus> statuses,
                                                DeliverStatus deliver) {
  for (;;) {
    // see src/runtime/coroutine_rules.md: no co_await in a condition
    const bool published = co_await statuses.changed();
    if (!published) co_return;
    deliver(statuses.get());
  }
}

void spawn_update_status_forwarder(const runtime::Executor& executor, runtime::WatchReceiver<UpdateStatus> statuses,
                                   DeliverStatus deliver) {
  runtime::spawn(executor, run_update_status_forwarder(std::move(statuses), std::move(deliver)),
                 "update status forwarder");
}

}  // namespace tv::updater
