/*
 * Maps an outcome to its error code; a value outside the enum, possible through a cast, counts as
 * blocked.
 */
#include "injector/injector.hpp"

namespace tv::injector {

std::optional<std::string> inject_outcome_code(InjectOutcome outcome) {
  switch (outcome) {
    case InjectOutcome::blocked: return "inject-blocked";
    case InjectOutcome::accessibility_missing: return "accessibility-missing";
    case InjectOutcome::done: return std::nullopt;
  }
  return "inject-blocked";
}

}  // namespace tv::injector
