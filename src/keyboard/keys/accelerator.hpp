#pragma once
// Shortcut texts such as "Ctrl+Alt" or "Ctrl+Alt+KeyA": modifier names and at
// most one key name joined by "+".

#include "keyboard/keys/key_table.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tv::keyboard {

struct Accelerator {
  std::uint8_t modifiers = 0;   // mod_ctrl | mod_alt | mod_shift | mod_super
  std::optional<KeyIndex> key;  // none: modifier-only

  // Modifier-only accelerators compare by mask alone.
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// The code texts double as the shortcut commands' rejections; duplicate is
// produced only by the command that compares the two bindings, needs_key only
// where the desktop binds the shortcuts and cannot bind modifiers alone.
enum class AcceleratorError : std::uint8_t { invalid, needs_modifier, needs_two, reserved, duplicate, needs_key };

std::string_view accelerator_error_code(AcceleratorError error);

std::expected<Accelerator, AcceleratorError> parse_accelerator(std::string_view text);

// The canonical text: modifiers in the order Ctrl, Alt, Shift, Super, then the key.
std::string format_accelerator(const Accelerator& accelerator);

}  // namespace tv::keyboard
