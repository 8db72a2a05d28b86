/*
 * Translates between the program's accelerators and bindings and the portal's ids and trigger
 * text. On the way out, each accelerator becomes a trigger string in the wanted list. On the way
 * back, listed shortcuts are matched by id, and a binding's chord is replayed as key events. The
 * two id constants join both directions; no state is kept between calls.
 */
#include "keyboard/portal/portal_shortcuts.hpp"

#include "keyboard/keys/key_table.hpp"

#include <algorithm>
#include <array>

namespace tv::keyboard::portal {
namespace {

constexpr std::string_view basic_id = "basic";
constexpr std::string_view ai_id = "ai";

// Keysym names of the table's keys 60 to 84 (Space to ArrowDown), in table order.
constexpr std::array<std::string_view, 25> named_keysyms = {
    "space",     "grave",      "minus",  "equal",  "bracketleft", "bracketright", "backslash",
    "semicolon", "apostrophe", "comma",  "period", "slash",       "Return",       "Tab",
    "BackSpace", "Delete",     "Insert", "Home",   "End",         "Page_Up",      "Page_Down",
    "Left",      "Up",         "Right",  "Down"};

// The tests run upward, so each relies on those before it and on the key table's order. Digit7
// loses its first five characters and gives "7"; key 60 reads entry 0, "space", and key 84 entry
// 24, "Down".
std::string keysym_name(KeyIndex key) {
  const std::string_view name = key_table[key].name;
  if (key <= 25) return std::string(1, static_cast<char>('a' + key));  // KeyA..KeyZ
  if (key <= 35) return std::string(name.substr(5));                   // Digit0..Digit9
  if (key <= 59) return std::string(name);                             // F1..F24
  if (key <= 84) return std::string(named_keysyms[key - 60]);
  return "KP_" + std::string(name.substr(6));  // Numpad0..Numpad9
}

}  // namespace

std::string preferred_trigger(const Accelerator& accelerator) {
  if (!accelerator.key) return {};
  std::string trigger;
  for (auto [bit, name] : {std::pair{mod_ctrl, "CTRL+"}, std::pair{mod_alt, "ALT+"}, std::pair{mod_shift, "SHIFT+"},
                           std::pair{mod_super, "LOGO+"}}) {
    if (accelerator.modifiers & bit) trigger += name;
  }
  return trigger + keysym_name(*accelerator.key);
}

std::vector<PortalShortcut> wanted_shortcuts(const Accelerator& basic, const Accelerator& ai) {
  return {{std::string(basic_id), "Ярьж бичих", preferred_trigger(basic)},
          {std::string(ai_id), "AI-аар засах", preferred_trigger(ai)}};
}

std::optional<std::uint8_t> binding_id_of(std::string_view shortcut_id) {
  if (shortcut_id == basic_id) return basic_binding_id;
  if (shortcut_id == ai_id) return ai_binding_id;
  return std::nullopt;
}

// Flags are only raised, so an empty list leaves both false and unknown ids change nothing.
Registration registration_of(const std::vector<PortalShortcut>& listed) {
  Registration registration;
  for (const PortalShortcut& shortcut : listed) {
    if (shortcut.trigger.empty()) continue;
    if (shortcut.id == basic_id) registration.basic = true;
    if (shortcut.id == ai_id) registration.ai = true;
  }
  return registration;
}

// Compares ids alone: a trigger the user changed, or one left empty, still counts as listed.
bool lists_all(const std::vector<PortalShortcut>& listed, const std::vector<PortalShortcut>& wanted) {
  return std::ranges::all_of(wanted, [&](const PortalShortcut& want) {
    return std::ranges::any_of(listed, [&](const PortalShortcut& have) { return have.id == want.id; });
  });
}

std::vector<KeyEvent> chord_events(const Binding& binding, bool down) {
  if (!binding.has_key) return {};
  const std::uint32_t keycode = x11_keycode(key_table[binding.key]);
  if (down) {
    // The modifiers go first so that the mask is set before the key arrives. The last false marks,
    // as in the X11 tap, a key the program did not post itself.
    return {{KeyEvent::Type::flags_changed, 0, binding.modifiers, false},
            {KeyEvent::Type::key_down, keycode, 0, false}};
  }
  return {{KeyEvent::Type::key_up, keycode, 0, false}, {KeyEvent::Type::flags_changed, 0, 0, false}};
}

}  // namespace tv::keyboard::portal
