#include "keyboard/shortcuts.hpp"

#include "log/log.hpp"
#include "settings/record.hpp"

namespace tv::keyboard {
namespace {

const log::Target logger{"taviren_voice_lib::keyboard"};

// The shortcuts of a new installation's settings.
const Accelerator& default_basic() {
  static const Accelerator made = parse_accelerator(settings::Settings{}.basic_shortcut).value();
  return made;
}
const Accelerator& default_ai() {
  static const Accelerator made = parse_accelerator(settings::Settings{}.ai_shortcut).value();
  return made;
}
// A chord that no major desktop binds for itself (GNOME, KDE, wlroots).
const Accelerator default_keyed_basic{.modifiers = mod_ctrl | mod_alt, .key = KeyIndex{60}};  // Ctrl+Alt+Space

// A stored modifier-only shortcut cannot be bound by the desktop: its default
// takes its place for this run (the stored text stays until the user sets one).
// Only the portal binds what is shown; with the launch commands the desktop's
// own bindings decide, and the one shown stands for them.
Accelerator keyed(const Accelerator& accelerator, const Accelerator& fallback, std::string_view action,
                  ShortcutSource source) {
  if (accelerator.key) return accelerator;
  if (source == ShortcutSource::portal) {
    logger.warn("a modifier-only shortcut cannot be bound on this desktop; its default is used",
                log::kv("action", action), log::kv("stored", format_accelerator(accelerator)),
                log::kv("used", format_accelerator(fallback)));
  }
  return fallback;
}

std::vector<Binding> bindings_of(const Accelerator& basic, const Accelerator& ai) {
  return {make_binding(basic, basic_binding_id), make_binding(ai, ai_binding_id)};
}

}  // namespace

std::optional<ShortcutAction> parse_shortcut_action(std::string_view text) {
  if (text == "basic") return ShortcutAction::basic;
  if (text == "ai") return ShortcutAction::ai;
  return std::nullopt;
}

std::pair<Accelerator, Accelerator> startup_accelerators(std::string_view basic_text, std::string_view ai_text,
                                                         ShortcutSource source) {
  const bool keyed_only = needs_keyed_shortcuts(source);
  const Accelerator& basic_default = keyed_only ? default_keyed_basic : default_basic();
  Accelerator basic = parse_accelerator(basic_text).value_or(basic_default);
  if (keyed_only) basic = keyed(basic, basic_default, "basic", source);
  auto ai = parse_accelerator(ai_text);
  if (ai && keyed_only) ai = keyed(*ai, default_ai(), "ai", source);
  if (!ai || *ai == basic) return {basic, default_ai()};
  return {basic, *ai};
}

Shortcuts::Shortcuts(std::shared_ptr<KeyboardState> keyboard, Accelerator basic, Accelerator ai,
                     ShortcutSource source)
    : keyboard_(std::move(keyboard)), source_(source), basic_(basic), ai_(ai) {
  keyboard_->set_bindings(bindings_of(basic_, ai_));
}

std::pair<Accelerator, Accelerator> Shortcuts::accelerators() const {
  std::lock_guard lock(mutex_);
  return {basic_, ai_};
}

bool Shortcuts::set_desktop_registration(bool basic, bool ai) {
  std::lock_guard lock(mutex_);
  const bool changed = basic != basic_taken_ || ai != ai_taken_;
  basic_taken_ = basic;
  ai_taken_ = ai;
  return changed;
}

ShortcutsStatus Shortcuts::status() const {
  std::lock_guard lock(mutex_);
  return status_locked();
}

ShortcutsStatus Shortcuts::status_locked() const {
  const bool listening = keyboard_->tap_active();
  return ShortcutsStatus{.basic = {format_accelerator(basic_), listening && basic_taken_},
                         .ai = {format_accelerator(ai_), listening && ai_taken_},
                         .source = source_,
                         .escape_cancels = listening && grabs_escape(source_)};
}

std::expected<ShortcutsStatus, AcceleratorError> Shortcuts::rebind(ShortcutAction action,
                                                                   const Accelerator& accelerator) {
  std::lock_guard lock(mutex_);
  Accelerator& target = action == ShortcutAction::basic ? basic_ : ai_;
  const Accelerator& other = action == ShortcutAction::basic ? ai_ : basic_;
  if (needs_keyed_shortcuts(source_) && !accelerator.key) return std::unexpected(AcceleratorError::needs_key);
  if (accelerator == other) return std::unexpected(AcceleratorError::duplicate);
  target = accelerator;
  // Lock order: these accelerators, then the matcher's own lock inside.
  keyboard_->set_bindings(bindings_of(basic_, ai_));
  keyboard_->set_paused(false);
  return status_locked();
}

}  // namespace tv::keyboard
