#pragma once
// The keys a shortcut may name, identified everywhere by their index in one
// fixed table. Keys are matched by physical position, never by keysym: "KeyA"
// is the key left of S whatever the layout prints on it.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::keyboard {

using KeyIndex = std::uint8_t;

// Modifier mask bits.
inline constexpr std::uint8_t mod_ctrl = 1;
inline constexpr std::uint8_t mod_alt = 2;
inline constexpr std::uint8_t mod_shift = 4;
inline constexpr std::uint8_t mod_super = 8;

inline constexpr std::uint16_t no_mac_code = 0xFFFF;

struct KeyDef {
  std::string_view name;   // as written in accelerator texts
  std::uint16_t vk;        // Windows virtual-key code, kept for the pages' key records
  std::uint16_t mac_code;  // macOS virtual key code, no_mac_code when none
  std::uint16_t evdev;     // Linux input event code; the X keycode is this plus 8
};

inline constexpr std::size_t key_count = 95;

extern const std::array<KeyDef, key_count> key_table;

// X keycodes are evdev codes shifted by 8 (the X server reserves 0-7).
inline constexpr std::uint32_t x11_keycode_offset = 8;
inline constexpr std::uint32_t x11_escape_keycode = 1 + x11_keycode_offset;

constexpr std::uint32_t x11_keycode(const KeyDef& key) { return key.evdev + x11_keycode_offset; }

// Whole-name match with ASCII letters folded to one case.
std::optional<KeyIndex> find_key_by_name(std::string_view name);
// The table entry at this X keycode, if any.
std::optional<KeyIndex> find_key_by_x11_code(std::uint32_t keycode);

// F1 to F24: "F" followed by digits only.
bool is_function_key(KeyIndex key);

}  // namespace tv::keyboard
