#pragma once
// The two bound shortcuts (basic and AI) beside the matcher that uses them;
// the shared state behind the shortcut commands.

#include "keyboard/keyboard_state.hpp"

#include <expected>
#include <memory>
#include <mutex>
#include <string>

namespace tv::keyboard {

enum class ShortcutAction : std::uint8_t { basic, ai };

// "basic" or "ai"; anything else is refused.
std::optional<ShortcutAction> parse_shortcut_action(std::string_view text);

struct ShortcutStatus {
  std::string accelerator;  // the canonical text
  bool registered = false;  // whether the keyboard tap is running
};

struct ShortcutsStatus {
  ShortcutStatus basic;
  ShortcutStatus ai;
};

// The accelerators bound at start: the basic one falls back to "Ctrl+Alt",
// the AI one to "Ctrl+Alt+KeyA" when refused or equal to the basic one.
std::pair<Accelerator, Accelerator> startup_accelerators(std::string_view basic, std::string_view ai);

class Shortcuts {
 public:
  // Binds the two accelerators in the matcher.
  Shortcuts(std::shared_ptr<KeyboardState> keyboard, Accelerator basic, Accelerator ai);

  KeyboardState& keyboard() const { return *keyboard_; }
  const std::shared_ptr<KeyboardState>& keyboard_ptr() const { return keyboard_; }

  ShortcutsStatus status() const;

  // Binds `accelerator` to `action` unless the other action already has it
  // ("duplicate"), and resumes matching paused for recording.
  std::expected<ShortcutsStatus, AcceleratorError> rebind(ShortcutAction action, const Accelerator& accelerator);

 private:
  ShortcutsStatus status_locked() const;

  const std::shared_ptr<KeyboardState> keyboard_;
  mutable std::mutex mutex_;
  Accelerator basic_;
  Accelerator ai_;
};

}  // namespace tv::keyboard
