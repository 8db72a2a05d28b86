#pragma once
// The keymap of our virtual keyboard: a standard one (evdev rules, the pc105
// model, the user's layout), so that every key sits at its real key code and
// applications take Control+V and BackSpace as from a real keyboard. Characters
// the layout lacks go on key codes no key of the layout uses.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace tv::injector::wayland {

// A key to press (an evdev code) with the modifiers and layout group that
// make it give the character.
struct Stroke {
  std::uint32_t code;
  std::uint32_t mods;
  std::uint32_t group;
};

// The layout as XKB names it ("us", "mn", "us,ru"); empty fields are taken
// from XKB_DEFAULT_LAYOUT and the like, else xkbcommon's default.
struct LayoutNames {
  std::string layout;
  std::string variant;
  std::string options;
};

class Keymap {
 public:
  // Null when xkbcommon cannot compile the layout.
  static std::unique_ptr<Keymap> standard(const LayoutNames& names = {});
  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  // The keymap as uploaded to the compositor.
  const std::string& text() const { return text_; }

  std::optional<Stroke> stroke_for(std::uint32_t keysym) const;
  std::uint32_t control_mask() const;

  // How many keysyms `with_extra` places at once.
  std::size_t spare_codes() const { return spare_.size(); }

  // This keymap with each of `keysyms` on a spare code of its own (in order);
  // null when there are more of them than spare codes.
  std::unique_ptr<Keymap> with_extra(const std::vector<std::uint32_t>& keysyms) const;

 private:
  Keymap(xkb_context* context, xkb_keymap* keymap, std::vector<std::uint32_t> spare);
  void index();

  xkb_context* context_;
  xkb_keymap* keymap_;
  std::string text_;
  std::vector<std::uint32_t> spare_;                       // xkb key codes with a name and no symbols
  std::vector<std::pair<std::uint32_t, Stroke>> strokes_;  // sorted by keysym
};

}  // namespace tv::injector::wayland
