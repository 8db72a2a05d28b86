#include "updater/status_forwarder.hpp"

#include "runtime/runtime.hpp"

namespace tv::updater {

runtime::Task<void> run_update_status_forwarder(runtime::WatchReceiver<UpdateStatus> statuses, DeliverStatus deliver) {
  while (co_await statuses.changed()) deliver(statuses.get());
}

void spawn_update_status_forwarder(const runtime::Executor& executor, runtime::WatchReceiver<UpdateStatus> statuses,
                                   DeliverStatus deliver) {
  runtime::spawn(executor, run_update_status_forwarder(std::move(statuses), std::move(deliver)),
                 "update status forwarder");
}

}  // namespace tv::updater
