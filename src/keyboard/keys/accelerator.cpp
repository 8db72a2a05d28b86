/*
 * Converts between shortcut texts and a modifier mask with an optional key index. Parsing cuts the
 * text at each "+", folds the parts to lower case and sorts them into modifiers and one key, then
 * checks that the combination is fit to be a shortcut. Formatting goes the other way with one
 * fixed spelling, so aliases and order are not preserved: "command+option+keya" comes back as
 * "Alt+Super+KeyA".
 */
#include "keyboard/keys/accelerator.hpp"

#include "util/unicode.hpp"

#include <array>
#include <bit>

namespace tv::keyboard {
namespace {

struct ModifierName {
  std::string_view name;
  std::uint8_t bit;
};

// Names are compared exactly with a lower-cased part, so an entry with a capital letter would not
// match.
constexpr std::array<ModifierName, 10> modifier_names{{
    {"ctrl", mod_ctrl},
    {"control", mod_ctrl},
    {"alt", mod_alt},
    {"option", mod_alt},
    {"shift", mod_shift},
    {"cmd", mod_super},
    {"command", mod_super},
    {"win", mod_super},
    {"meta", mod_super},
    {"super", mod_super},
}};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::uint8_t> modifier_bit(std::string_view part) {
  for (const auto& m : modifier_names) {
    if (m.name == part) return m.bit;
  }
  return std::nullopt;
}

// A part trimmed of white space at both ends. No modifier or key name holds
// white space inside, so a part that splits into several words names nothing.
std::optional<std::string> trimmed_part(std::string_view part) {
  auto words = util::split_white_space(part);
  if (words.size() != 1) return std::nullopt;
  return ascii_lower(std::string_view(words.front()));
}

}  // namespace

std::string_view accelerator_error_code(AcceleratorError error) {
  switch (error) {
    case AcceleratorError::invalid: return "invalid";
    case AcceleratorError::needs_modifier: return "needs-modifier";
    case AcceleratorError::needs_two: return "needs-two";
    case AcceleratorError::reserved: return "reserved";
    case AcceleratorError::duplicate: return "duplicate";
    case AcceleratorError::needs_key: return "needs-key";
  }
  return "invalid";
}

std::expected<Accelerator, AcceleratorError> parse_accelerator(std::string_view text) {
  Accelerator out;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    std::string_view raw = text.substr(start,
                                       plus == std::string_view::npos ? std::string_view::npos : plus - start);
    auto part = trimmed_part(raw);
    if (!part) return std::unexpected(AcceleratorError::invalid);
    if (auto bit = modifier_bit(*part)) {
      // Repeats fold into one bit: "Ctrl+Control" gives 1, and is then refused with needs_two.
      out.modifiers |= *bit;
    } else if (*part == "esc" || *part == "escape") {
      return std::unexpected(AcceleratorError::reserved);
    } else if (out.key) {
      return std::unexpected(AcceleratorError::invalid);
    } else if (auto key = find_key_by_name(*part)) {
      out.key = key;
    } else {
      return std::unexpected(AcceleratorError::invalid);
    }
    // After a trailing "+" the loop runs once more on an empty part, so "Ctrl+" is invalid.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  if (!out.key) {
    // Counts different modifiers: "Ctrl+Alt" is 1 | 2 = 3, two bits, and passes.
    int bits = std::popcount(out.modifiers);
    if (bits == 0) return std::unexpected(AcceleratorError::invalid);
    if (bits == 1) return std::unexpected(AcceleratorError::needs_two);
    return out;
  }
  // Shift does not count as enough, since Shift with a letter is ordinary typing: "Shift+KeyA"
  // needs another modifier, while "Shift+F5" and plain "F5" pass.
  if ((out.modifiers & (mod_ctrl | mod_alt | mod_super)) != 0 || is_function_key(*out.key)) return out;
  return std::unexpected(AcceleratorError::needs_modifier);
}

std::string format_accelerator(const Accelerator& accelerator) {
  static constexpr std::array<ModifierName, 4> printed{
      {{"Ctrl", mod_ctrl}, {"Alt", mod_alt}, {"Shift", mod_shift}, {"Super", mod_super}}};
  std::string out;
  auto append = [&out](std::string_view name) {
    if (!out.empty()) out += '+';
    out += name;
  };
  for (const auto& m : printed) {
    if (accelerator.modifiers & m.bit) append(m.name);
  }
  // An index past the table is left out instead of being read out of bounds.
  if (accelerator.key && *accelerator.key < key_table.size()) append(key_table[*accelerator.key].name);
  return out;
}

}  // namespace tv::keyboard
