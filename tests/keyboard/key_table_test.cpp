/*
 * Checks the fixed table that ties key names to evdev, X11, Windows and Mac codes, and the lookups
 * over it. Lookups return an optional index into key_table, and the tests use that index to read
 * the other columns. The evdev column is compared with the constants of the Linux header, so an
 * error in the table can not confirm itself. Names must match as a whole, ignoring ASCII case.
 */
#include "keyboard/keys/key_table.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>
#include <string>

namespace tv::keyboard {
namespace {

// The groups are 26 letters, 10 digits, 24 function keys, 25 other keys and 10 numpad keys, 95 in
// all. The checks sit at the group edges, so an entry added or moved shifts at least one of them.
// Indices serve as key numbers in shortcuts, where 0 means KeyA.
TEST(KeyTable, NamesAndOrderAreFixed) {
  ASSERT_EQ(key_table.size(), 95u);
  EXPECT_EQ(key_table[0].name, "KeyA");
  EXPECT_EQ(key_table[25].name, "KeyZ");
  EXPECT_EQ(key_table[26].name, "Digit0");
  EXPECT_EQ(key_table[36].name, "F1");
  EXPECT_EQ(key_table[59].name, "F24");
  EXPECT_EQ(key_table[60].name, "Space");
  EXPECT_EQ(key_table[72].name, "Enter");
  EXPECT_EQ(key_table[84].name, "ArrowDown");
  EXPECT_EQ(key_table[85].name, "Numpad0");
  EXPECT_EQ(key_table[94].name, "Numpad9");
  // A set drops repeats, so a size equal to the table's proves that no name and no code occurs
  // twice.
  std::set<std::string_view> names;
  std::set<std::uint16_t> codes;
  for (const auto& key : key_table) {
    names.insert(key.name);
    codes.insert(key.evdev);
  }
  EXPECT_EQ(names.size(), key_table.size());
  EXPECT_EQ(codes.size(), key_table.size()) << "two keys share a position";
}

TEST(KeyTable, WindowsAndMacCodes) {
  struct Case {
    std::string_view name;
    std::uint16_t vk;
    std::uint16_t mac;
  };
  // KeyA has Mac code 0, so 0 can not mark a missing code; F21 and F24 carry no_mac_code for that.
  // Mac codes do not follow the table's order: KeyV is 9 and KeyZ is 6.
  const Case cases[] = {
      {"KeyA", 65, 0},           {"KeyV", 86, 9},        {"KeyZ", 90, 6},      {"Digit0", 48, 29},
      {"Digit9", 57, 25},        {"F1", 112, 122},       {"F20", 131, 90},     {"F21", 132, no_mac_code},
      {"F24", 135, no_mac_code}, {"Backquote", 192, 50}, {"Enter", 13, 36},    {"Delete", 46, 117},
      {"ArrowUp", 38, 126},      {"Numpad8", 104, 91},   {"Numpad9", 105, 92},
  };
  for (const auto& c : cases) {
    auto index = find_key_by_name(c.name);
    ASSERT_TRUE(index) << c.name;
    EXPECT_EQ(key_table[*index].vk, c.vk) << c.name;
    EXPECT_EQ(key_table[*index].mac_code, c.mac) << c.name;
  }
}

// Positions come from the kernel's own key codes; X keycodes are these plus 8.
TEST(KeyTable, PositionsAreTheKernelCodes) {
  // Despite its name the list also samples digits, function keys, punctuation, navigation and
  // numpad keys. The kernel numbers letters by their place on the keyboard, not by the alphabet,
  // so each needs its own row.
  const std::pair<std::string_view, int> letters[] = {
      {"KeyA", KEY_A},
      {"KeyB", KEY_B},
      {"KeyC", KEY_C},
      {"KeyD", KEY_D},
      {"KeyE", KEY_E},
      {"KeyF", KEY_F},
      {"KeyG", KEY_G},
      {"KeyH", KEY_H},
      {"KeyI", KEY_I},
      {"KeyJ", KEY_J},
      {"KeyK", KEY_K},
      {"KeyL", KEY_L},
      {"KeyM", KEY_M},
      {"KeyN", KEY_N},
      {"KeyO", KEY_O},
      {"KeyP", KEY_P},
      {"KeyQ", KEY_Q},
      {"KeyR", KEY_R},
      {"KeyS", KEY_S},
      {"KeyT", KEY_T},
      {"KeyU", KEY_U},
      {"KeyV", KEY_V},
      {"KeyW", KEY_W},
      {"KeyX", KEY_X},
      {"KeyY", KEY_Y},
      {"KeyZ", KEY_Z},
      {"Digit0", KEY_0},
      {"Digit1", KEY_1},
      {"Digit5", KEY_5},
      {"Digit9", KEY_9},
      {"F1", KEY_F1},
      {"F10", KEY_F10},
      {"F11", KEY_F11},
      {"F12", KEY_F12},
      {"F13", KEY_F13},
      {"F20", KEY_F20},
      {"F24", KEY_F24},
      {"Space", KEY_SPACE},
      {"Backquote", KEY_GRAVE},
      {"Minus", KEY_MINUS},
      {"Equal", KEY_EQUAL},
      {"BracketLeft", KEY_LEFTBRACE},
      {"BracketRight", KEY_RIGHTBRACE},
      {"Backslash", KEY_BACKSLASH},
      {"Semicolon", KEY_SEMICOLON},
      {"Quote", KEY_APOSTROPHE},
      {"Comma", KEY_COMMA},
      {"Period", KEY_DOT},
      {"Slash", KEY_SLASH},
      {"Enter", KEY_ENTER},
      {"Tab", KEY_TAB},
      {"Backspace", KEY_BACKSPACE},
      {"Delete", KEY_DELETE},
      {"Insert", KEY_INSERT},
      {"Home", KEY_HOME},
      {"End", KEY_END},
      {"PageUp", KEY_PAGEUP},
      {"PageDown", KEY_PAGEDOWN},
      {"ArrowLeft", KEY_LEFT},
      {"ArrowUp", KEY_UP},
      {"ArrowRight", KEY_RIGHT},
      {"ArrowDown", KEY_DOWN},
      {"Numpad0", KEY_KP0},
      {"Numpad1", KEY_KP1},
      {"Numpad4", KEY_KP4},
      {"Numpad7", KEY_KP7},
      {"Numpad9", KEY_KP9},
  };
  for (const auto& [name, code] : letters) {
    auto index = find_key_by_name(name);
    ASSERT_TRUE(index) << name;
    EXPECT_EQ(key_table[*index].evdev, code) << name;
    // Goes back from the X keycode to the index and must land on the same entry. For KeyA that is
    // 30 + 8 = 38.
    EXPECT_EQ(find_key_by_x11_code(static_cast<std::uint32_t>(code) + 8), index) << name;
  }
  EXPECT_EQ(x11_keycode(key_table[0]), 38u);  // KeyA
  EXPECT_EQ(x11_escape_keycode, static_cast<std::uint32_t>(KEY_ESC) + 8);
  // Escape and the left Ctrl key exist on the keyboard but not in the table. 0x10000 does not fit
  // in 16 bits and has to find nothing rather than wrap round to a small code.
  EXPECT_FALSE(find_key_by_x11_code(x11_escape_keycode));
  EXPECT_FALSE(find_key_by_x11_code(KEY_LEFTCTRL + 8));
  EXPECT_FALSE(find_key_by_x11_code(0x10000));
}

TEST(KeyTable, NameLookupIsWholeNameAsciiCaseless) {
  // The result is an optional, so equality with 0 means that KeyA was found at index 0, not that
  // the lookup failed.
  EXPECT_EQ(find_key_by_name("keya"), 0);
  EXPECT_EQ(find_key_by_name("KEYA"), 0);
  EXPECT_EQ(find_key_by_name("numpad9"), 94);
  // A prefix, a lone letter or a trailing space is no match; white space is not trimmed here as it
  // is when a whole accelerator is parsed.
  for (std::string_view name : {"A", "Key", "Digit", "Numpad10", "", "KeyA "}) {
    EXPECT_FALSE(find_key_by_name(name)) << name;
  }
  EXPECT_TRUE(is_function_key(*find_key_by_name("F5")));
  EXPECT_TRUE(is_function_key(*find_key_by_name("F24")));
  // The name ends in F but belongs to a letter, so the check must not go by that character.
  EXPECT_FALSE(is_function_key(*find_key_by_name("KeyF")));
}

}  // namespace
}  // namespace tv::keyboard
