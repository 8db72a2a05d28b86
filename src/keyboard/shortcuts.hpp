#pragma once
// The two bound shortcuts (basic and AI) beside the matcher that uses them;
// the shared state behind the shortcut commands.

#include "keyboard/keyboard_state.hpp"
#include "keyboard/shortcut_source.hpp"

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
  bool registered = false;  // whether a press of it reaches the program
};

struct ShortcutsStatus {
  ShortcutStatus basic;
  ShortcutStatus ai;
  ShortcutSource source = ShortcutSource::x11_tap;
  bool escape_cancels = false;  // whether Escape cancels a running dictation
};

// The accelerators bound at start: the basic one falls back to its default
// ("Ctrl+Alt", or "Ctrl+Alt+Space" where shortcuts need a key), the AI one to
// "Ctrl+Alt+KeyA" when refused or equal to the basic one. Where shortcuts need
// a key, a stored modifier-only one is replaced by its default (logged).
std::pair<Accelerator, Accelerator> startup_accelerators(std::string_view basic, std::string_view ai,
                                                         ShortcutSource source = ShortcutSource::x11_tap);

class Shortcuts {
 public:
  // Binds the two accelerators in the matcher.
  Shortcuts(std::shared_ptr<KeyboardState> keyboard, Accelerator basic, Accelerator ai,
            ShortcutSource source = ShortcutSource::x11_tap);

  KeyboardState& keyboard() const { return *keyboard_; }
  const std::shared_ptr<KeyboardState>& keyboard_ptr() const { return keyboard_; }
  ShortcutSource source() const { return source_; }

  ShortcutsStatus status() const;
  // The two accelerators bound now, basic first.
  std::pair<Accelerator, Accelerator> accelerators() const;

  // Binds `accelerator` to `action` unless the other action already has it
  // ("duplicate") or it has no key where the desktop binds shortcuts
  // ("needs-key"), and resumes matching paused for recording.
  std::expected<ShortcutsStatus, AcceleratorError> rebind(ShortcutAction action, const Accelerator& accelerator);

  // Where the desktop binds the shortcuts, whether it took each of them (a
  // clash it never fires counts as not taken). True for both until told
  // otherwise. Returns whether anything changed.
  bool set_desktop_registration(bool basic, bool ai);

 private:
  ShortcutsStatus status_locked() const;

  const std::shared_ptr<KeyboardState> keyboard_;
  const ShortcutSource source_;
  mutable std::mutex mutex_;
  Accelerator basic_;
  Accelerator ai_;
  bool basic_taken_ = true;
  bool ai_taken_ = true;
};

}  // namespace tv::keyboard
