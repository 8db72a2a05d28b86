#pragma once
// Update checks: one operation that every caller uses (the command, the
// periodic loop, the menu's update item), and the periodic loop itself.
#include "runtime/task.hpp"
#include "updater/update_manager.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tv::updater {

// One check. Never fails: every failure ends in a status, which is also
// published. While another check or an installation holds the guard it gives
// the status at hand and changes nothing.
runtime::Task<UpdateStatus> check_for_update(UpdateManager& manager);

struct CheckLoopTimings {
  std::chrono::milliseconds first_delay{30'000};
  std::chrono::milliseconds tick{900'000};
  std::int64_t recheck_after_ms = 21'600'000;
};

// Whether a periodic tick checks: never checked, the clock set back before
// the last check, or `recheck_after_ms` or more since it began.
bool check_due(std::optional<std::int64_t> last_check, std::int64_t now_ms, std::int64_t recheck_after_ms);

// The periodic check for the life of the program; ticks during an
// installation are skipped. A required update found by it calls
// `show_main_window`.
runtime::Task<void> run_update_check_loop(std::shared_ptr<UpdateManager> manager,
                                          std::function<void()> show_main_window, CheckLoopTimings timings = {});
void spawn_update_check_loop(const runtime::Executor& executor, std::shared_ptr<UpdateManager> manager,
                             std::function<void()> show_main_window, CheckLoopTimings timings = {});

// One check in the background; its outcome shows only in the status.
void spawn_update_check_now(const runtime::Executor& executor, std::shared_ptr<UpdateManager> manager);

}  // namespace tv::updater
