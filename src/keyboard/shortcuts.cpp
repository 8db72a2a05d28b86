#include "keyboard/shortcuts.hpp"

namespace tv::keyboard {
namespace {

const Accelerator default_basic{.modifiers = mod_ctrl | mod_alt, .key = std::nullopt};
const Accelerator default_ai{.modifiers = mod_ctrl | mod_alt, .key = KeyIndex{0}};  // Ctrl+Alt+KeyA

std::vector<Binding> bindings_of(const Accelerator& basic, const Accelerator& ai) {
  return {make_binding(basic, basic_binding_id), make_binding(ai, ai_binding_id)};
}

}  // namespace

std::optional<ShortcutAction> parse_shortcut_action(std::string_view text) {
  if (text == "basic") return ShortcutAction::basic;
  if (text == "ai") return ShortcutAction::ai;
  return std::nullopt;
}

std::pair<Accelerator, Accelerator> startup_accelerators(std::string_view basic_text, std::string_view ai_text) {
  Accelerator basic = parse_accelerator(basic_text).value_or(default_basic);
  auto ai = parse_accelerator(ai_text);
  if (!ai || *ai == basic) return {basic, default_ai};
  return {basic, *ai};
}

Shortcuts::Shortcuts(std::shared_ptr<KeyboardState> keyboard, Accelerator basic, Accelerator ai)
    : keyboard_(std::move(keyboard)), basic_(basic), ai_(ai) {
  keyboard_->set_bindings(bindings_of(basic_, ai_));
}

ShortcutsStatus Shortcuts::status() const {
  std::lock_guard lock(mutex_);
  return status_locked();
}

ShortcutsStatus Shortcuts::status_locked() const {
  const bool registered = keyboard_->tap_active();
  return ShortcutsStatus{.basic = {format_accelerator(basic_), registered},
                         .ai = {format_accelerator(ai_), registered}};
}

std::expected<ShortcutsStatus, AcceleratorError> Shortcuts::rebind(ShortcutAction action,
                                                                   const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  Accelerator& target = action == ShortcutAction::basic ? basic_ : ai_;
  const Accelerator& other = action == ShortcutAction::basic ? ai_ : basic_;
  if (accelerator == other) return std::unexpected(AcceleratorError::duplicate);
  target = accelerator;
  // Lock order: these accelerators, then the matcher's own lock inside.
  keyboard_->set_bindings(bindings_of(basic_, ai_));
  keyboard_->set_paused(false);
  return status_locked();
}

}  // namespace tv::keyboard
