#pragma once
// How the two shortcuts look to the GlobalShortcuts portal, and how its
// signals reach the matcher. No D-Bus here: the client (portal_client.cpp)
// carries these values over the bus.
#include "keyboard/keyboard_state.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::keyboard::portal {

// One shortcut as the portal lists it.
struct PortalShortcut {
  std::string id;           // "basic" or "ai"
  std::string description;  // shown in the desktop's shortcut settings
  std::string trigger;      // our preferred trigger; the desktop's own trigger text when listed back
};

// The trigger in the XDG shortcut form the portal takes ("CTRL+ALT+space"):
// modifiers CTRL, ALT, SHIFT, LOGO, then the key's keysym name. Empty for a
// modifier-only accelerator, which the portal cannot bind.
std::string preferred_trigger(const Accelerator& accelerator);

// The list the program asks the portal for: basic first, then AI.
std::vector<PortalShortcut> wanted_shortcuts(const Accelerator& basic, const Accelerator& ai);

// The binding id of a portal shortcut id; none for ids that are not ours.
std::optional<std::uint8_t> binding_id_of(std::string_view shortcut_id);

// Whether the desktop bound each shortcut: listed back with a trigger. A
// shortcut the desktop leaves without a trigger (modifiers alone, a clash it
// refused) never fires.
struct Registration {
  bool basic = false;
  bool ai = false;
  friend bool operator==(const Registration&, const Registration&) = default;
};
Registration registration_of(const std::vector<PortalShortcut>& listed);

// Whether every wanted shortcut is among those listed: otherwise the desktop
// must be asked to bind them.
bool lists_all(const std::vector<PortalShortcut>& listed, const std::vector<PortalShortcut>& wanted);

// The key events that `Activated` (down) or `Deactivated` (up) of a binding's
// chord stand for, as the X11 tap would report them: the chord's modifiers,
// then its key; on release the key, then no modifiers. Fed to the matcher,
// they press and release the binding as a real chord does. Empty for a
// binding without a key.
std::vector<KeyEvent> chord_events(const Binding& binding, bool down);

}  // namespace tv::keyboard::portal
