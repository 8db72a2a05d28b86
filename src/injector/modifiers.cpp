/*
 * Polls a caller's predicate against a steady-clock deadline, which changes to the wall clock do
 * not move.
 */
#include "injector/modifiers.hpp"

#include "log/log.hpp"

#include <thread>

namespace tv::injector {

namespace {
const log::Target logger{"taviren_voice_lib::injector::modifiers"};
}

void wait_modifiers_released(const std::function<bool()>& held, std::chrono::milliseconds limit,
                             std::chrono::milliseconds poll) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (held()) {
    // Checked after held(), so even a zero limit asks once; a sleep begun just before the deadline
    // may overrun it by about one poll.
    if (std::chrono::steady_clock::now() >= deadline) {
      logger.warn("modifiers still held, injecting anyway", log::kv("timeout", fmt::format("{}ms", limit.count())));
      return;
    }
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace tv::injector
