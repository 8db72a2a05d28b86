/*
 * Holds the fixed list of keys and looks them up by name or by X keycode. The list is the single
 * source: the reverse array is computed from it at compile time, and both lookups return a
 * position in it. Name lookups scan the list, while keycode lookups, made for key events, index
 * the array.
 */
#include "keyboard/keys/key_table.hpp"

#include <algorithm>

namespace tv::keyboard {
namespace {

// A row's position is its key index, so moving rows changes what a stored index means. Fewer rows
// than key_count would still compile and leave empty entries at the end, so the two must change
// together.
constexpr std::array<KeyDef, key_count> table{{
    {"KeyA", 65, 0, 30},
    {"KeyB", 66, 11, 48},
    {"KeyC", 67, 8, 46},
    {"KeyD", 68, 2, 32},
    {"KeyE", 69, 14, 18},
    {"KeyF", 70, 3, 33},
    {"KeyG", 71, 5, 34},
    {"KeyH", 72, 4, 35},
    {"KeyI", 73, 34, 23},
    {"KeyJ", 74, 38, 36},
    {"KeyK", 75, 40, 37},
    {"KeyL", 76, 37, 38},
    {"KeyM", 77, 46, 50},
    {"KeyN", 78, 45, 49},
    {"KeyO", 79, 31, 24},
    {"KeyP", 80, 35, 25},
    {"KeyQ", 81, 12, 16},
    {"KeyR", 82, 15, 19},
    {"KeyS", 83, 1, 31},
    {"KeyT", 84, 17, 20},
    {"KeyU", 85, 32, 22},
    {"KeyV", 86, 9, 47},
    {"KeyW", 87, 13, 17},
    {"KeyX", 88, 7, 45},
    {"KeyY", 89, 16, 21},
    {"KeyZ", 90, 6, 44},
    {"Digit0", 48, 29, 11},
    {"Digit1", 49, 18, 2},
    {"Digit2", 50, 19, 3},
    {"Digit3", 51, 20, 4},
    {"Digit4", 52, 21, 5},
    {"Digit5", 53, 23, 6},
    {"Digit6", 54, 22, 7},
    {"Digit7", 55, 26, 8},
    {"Digit8", 56, 28, 9},
    {"Digit9", 57, 25, 10},
    {"F1", 112, 122, 59},
    {"F2", 113, 120, 60},
    {"F3", 114, 99, 61},
    {"F4", 115, 118, 62},
    {"F5", 116, 96, 63},
    {"F6", 117, 97, 64},
    {"F7", 118, 98, 65},
    {"F8", 119, 100, 66},
    {"F9", 120, 101, 67},
    {"F10", 121, 109, 68},
    {"F11", 122, 103, 87},
    {"F12", 123, 111, 88},
    {"F13", 124, 105, 183},
    {"F14", 125, 107, 184},
    {"F15", 126, 113, 185},
    {"F16", 127, 106, 186},
    {"F17", 128, 64, 187},
    {"F18", 129, 79, 188},
    {"F19", 130, 80, 189},
    {"F20", 131, 90, 190},
    {"F21", 132, no_mac_code, 191},
    {"F22", 133, no_mac_code, 192},
    {"F23", 134, no_mac_code, 193},
    {"F24", 135, no_mac_code, 194},
    {"Space", 32, 49, 57},
    {"Backquote", 192, 50, 41},
    {"Minus", 189, 27, 12},
    {"Equal", 187, 24, 13},
    {"BracketLeft", 219, 33, 26},
    {"BracketRight", 221, 30, 27},
    {"Backslash", 220, 42, 43},
    {"Semicolon", 186, 41, 39},
    {"Quote", 222, 39, 40},
    {"Comma", 188, 43, 51},
    {"Period", 190, 47, 52},
    {"Slash", 191, 44, 53},
    {"Enter", 13, 36, 28},
    {"Tab", 9, 48, 15},
    {"Backspace", 8, 51, 14},
    {"Delete", 46, 117, 111},
    {"Insert", 45, 114, 110},
    {"Home", 36, 115, 102},
    {"End", 35, 119, 107},
    {"PageUp", 33, 116, 104},
    {"PageDown", 34, 121, 109},
    {"ArrowLeft", 37, 123, 105},
    {"ArrowUp", 38, 126, 103},
    {"ArrowRight", 39, 124, 106},
    {"ArrowDown", 40, 125, 108},
    {"Numpad0", 96, 82, 82},
    {"Numpad1", 97, 83, 79},
    {"Numpad2", 98, 84, 80},
    {"Numpad3", 99, 85, 81},
    {"Numpad4", 100, 86, 75},
    {"Numpad5", 101, 87, 76},
    {"Numpad6", 102, 88, 77},
    {"Numpad7", 103, 89, 71},
    {"Numpad8", 104, 91, 72},
    {"Numpad9", 105, 92, 73},
}};

// Marks an empty slot; it works as long as the table has at most 255 rows, so that 0xFF is not an
// index.
constexpr std::uint8_t no_key = 0xFF;

// X keycode -> table index, so classifying a key event is one array read.
constexpr std::array<std::uint8_t, 256> by_x11_code = [] {
  std::array<std::uint8_t, 256> out{};
  out.fill(no_key);
  // Counting down makes the lowest index the last one written to a shared slot. The test
  // decrements after comparing, so the unsigned counter runs from 94 to 0 without wrapping.
  for (std::size_t i = table.size(); i-- > 0;) {  // first entry wins
    // KeyA has event code 30, so slot 38 holds 0. A code of 248 or more would fall outside the
    // array and stop the build.
    out[x11_keycode(table[i])] = static_cast<std::uint8_t>(i);
  }
  return out;
}();

constexpr char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_fold(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would stay private to this unit.
const std::array<KeyDef, key_count> key_table = table;

std::optional<KeyIndex> find_key_by_name(std::string_view name) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (equal_ascii_fold(table[i].name, name)) return static_cast<KeyIndex>(i);
  }
  return std::nullopt;
}

std::optional<KeyIndex> find_key_by_x11_code(std::uint32_t keycode) {
  // The bound is tested before the read, since callers may pass any 32-bit code. Escape, keycode
  // 9, has no row and gives no index.
  if (keycode >= by_x11_code.size() || by_x11_code[keycode] == no_key) return std::nullopt;
  return by_x11_code[keycode];
}

bool is_function_key(KeyIndex key) {
  if (key >= table.size()) return false;
  std::string_view name = table[key].name;
  // The length test matters: all_of is true for an empty range, so a bare "F" would pass without
  // it.
  return name.size() > 1 && name[0] == 'F' &&
         std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tv::keyboard
