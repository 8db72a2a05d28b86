#include "updater/status_forwarder.hpp"

#include "runtime/runtime.hpp"

namespace tv::updater {

runtime::Task<void> run_update_status_forwarder(runtime::WatchReceiver<UpdateStatus> statuses, DeliverStatus deliver) {
  for (;;) {
    // Named, not in the loop's condition: g++ 12 miscompiles a co_await there.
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
