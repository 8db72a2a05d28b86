#pragma once

#include <chrono>
#include <functional>

namespace tv::injector {

// Returns once `held()` answers false, or after `limit` (then logs a warning:
// the keys are posted all the same, with the user's modifiers mixed in).
void wait_modifiers_released(const std::function<bool()>& held,
                             std::chrono::milliseconds limit = std::chrono::seconds(2),
                             std::chrono::milliseconds poll = std::chrono::milliseconds(15));

}  // namespace tv::injector
