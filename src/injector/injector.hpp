#pragma once
// Puts a dictated text at the cursor of the focused application.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::injector {

enum class InjectOutcome : std::uint8_t {
  blocked = 0,                // the text was not inserted
  accessibility_missing = 1,  // the program may not post keys
  done = 2,
};

// "inject-blocked", "accessibility-missing", or none for done.
std::optional<std::string> inject_outcome_code(InjectOutcome outcome);

class Injector {
 public:
  virtual ~Injector() = default;
  // Blocking (clipboard settling, waiting for released modifiers, typing):
  // call it on the blocking pool. type_directly types keystrokes, else pastes.
  virtual InjectOutcome inject(std::string_view text, bool type_directly) = 0;
};

}  // namespace tv::injector
