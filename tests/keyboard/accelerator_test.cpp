/*
 * Checks how shortcut text is parsed into modifiers and an optional key, and how the result is
 * printed in one canonical form. One table covers accepted and refused texts, and each accepted
 * one is printed and parsed again to show that nothing is lost. The remaining tests cover equality
 * and direct formatting of hand-built values.
 */
#include "keyboard/keys/accelerator.hpp"

#include <gtest/gtest.h>

namespace tv::keyboard {
namespace {

struct Case {
  std::string_view text;
  std::string_view expect;  // the canonical text, or the rejection code
  bool ok;
};

TEST(Accelerator, ParseAndFormatTable) {
  // Printing uses the order Ctrl, Alt, Shift, Super, key, whatever order was typed. Option counts
  // as Alt, and Command, Cmd, Win and Meta as Super, so names for the same modifier merge:
  // "Ctrl+Control" is one modifier and gives needs-two. A letter needs Ctrl, Alt or Super, Shift
  // being too little, while a function key may stand alone. An unknown name outranks Escape:
  // "Ctrl+Foo+Esc" is invalid, not reserved.
  const Case cases[] = {
      {"", "invalid", false},
      {"+", "invalid", false},
      {"Ctrl+", "invalid", false},
      {"Ctrl++Alt", "invalid", false},
      {"ctrl + ALT", "Ctrl+Alt", true},
      {" \t Ctrl\u00A0+\u3000Alt ", "Ctrl+Alt", true},
      {"CTRL+alt+keya", "Ctrl+Alt+KeyA", true},
      {"Ctrl", "needs-two", false},
      {"Shift", "needs-two", false},
      {"Ctrl+ctrl", "needs-two", false},
      {"Ctrl+Control", "needs-two", false},
      {"Shift+Alt", "Alt+Shift", true},
      {"KeyA", "needs-modifier", false},
      {"Shift+KeyA", "needs-modifier", false},
      {"F5", "F5", true},
      {"Shift+F24", "Shift+F24", true},
      {"Alt+KeyA", "Alt+KeyA", true},
      {"Super+Space", "Super+Space", true},
      {"Esc", "reserved", false},
      {"Ctrl+Escape", "reserved", false},
      {"Ctrl+KeyA+esc", "reserved", false},
      {"Ctrl+Foo", "invalid", false},
      {"Ctrl+Foo+Esc", "invalid", false},
      {"Ctrl+KeyA+KeyB", "invalid", false},
      {"KeyA+Ctrl", "Ctrl+KeyA", true},
      {"KeyA+Ctrl+Alt", "Ctrl+Alt+KeyA", true},
      {"Option+Command+Space", "Alt+Super+Space", true},
      {"Win+KeyA", "Super+KeyA", true},
      {"meta+shift+cmd+ctrl+option+keya", "Ctrl+Alt+Shift+Super+KeyA", true},
      {"cmd+alt+keya", "Alt+Super+KeyA", true},
      {"Ctrl+A", "invalid", false},
      {"Ctrl+Key", "invalid", false},
      {"Ctrl+Digit", "invalid", false},
      {"Ctrl+Numpad10", "invalid", false},
      {"Ctrl+Key A", "invalid", false},
      {"Ctrl+\u200BKeyA", "invalid", false},  // zero width space is not white space
      {"Ctrl+Alt+Numpad0", "Ctrl+Alt+Numpad0", true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    if (c.ok) {
      // This must be an ASSERT because the next line dereferences parsed; a failure ends the test,
      // and later rows are not tried.
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(format_accelerator(*parsed), c.expect) << c.text;
      // The printed form is canonical: it parses back to the same accelerator.
      EXPECT_EQ(parse_accelerator(format_accelerator(*parsed)), parsed) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(accelerator_error_code(parsed.error()), c.expect) << c.text;
    }
  }
}

TEST(Accelerator, Equality) {
  EXPECT_EQ(parse_accelerator("ctrl+alt+keya"), parse_accelerator("Ctrl+Alt+KeyA"));
  EXPECT_EQ(parse_accelerator("Alt+Ctrl"), parse_accelerator("Ctrl+Alt"));
  EXPECT_NE(parse_accelerator("Ctrl+Alt"), parse_accelerator("Ctrl+Alt+KeyA"));
  EXPECT_NE(parse_accelerator("Ctrl+Alt+KeyA"), parse_accelerator("Ctrl+Alt+KeyB"));
  EXPECT_NE(parse_accelerator("Ctrl+Alt+KeyA"), parse_accelerator("Ctrl+Super+KeyA"));
}

TEST(Accelerator, FormatExamples) {
  EXPECT_EQ(format_accelerator({.modifiers = 3, .key = std::nullopt}), "Ctrl+Alt");
  // 11 is the 3 of Ctrl+Alt plus 8 for Super. Key 0 is a real key, KeyA, which is why a shortcut
  // without a key is nullopt and not 0.
  EXPECT_EQ(format_accelerator({.modifiers = 11, .key = 0}), "Ctrl+Alt+Super+KeyA");
  EXPECT_EQ(format_accelerator({.modifiers = 0, .key = 40}), "F5");
  // No row of the parse table expects this code, so it is checked directly.
  EXPECT_EQ(accelerator_error_code(AcceleratorError::duplicate), "duplicate");
}

}  // namespace
}  // namespace tv::keyboard
