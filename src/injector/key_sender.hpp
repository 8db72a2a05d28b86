#pragma once
// Key events posted to the focused application on the user's behalf.

#include <string_view>

namespace tv::injector {

class KeySender {
 public:
  virtual ~KeySender() = default;

  // Control+V, V taken by its position on the keyboard whatever the layout.
  virtual bool post_paste_chord() = 0;

  // Clicks every character of `utf8` as a key. False, with nothing posted,
  // when the text cannot be typed whole.
  virtual bool type_text(std::string_view utf8) = 0;

  // Shift, Control, Alt or Super held by the user; false where the desktop
  // does not tell.
  virtual bool modifiers_held() = 0;

  // False where characters outside the keyboard layout would be dropped
  // without a word: there a text is pasted, never typed.
  virtual bool types_any_character() const { return true; }

  // True where keys go only after the user's consent (a desktop's dialog):
  // a paste chord that fails there means the program may not post keys.
  virtual bool needs_consent() const { return false; }
};

}  // namespace tv::injector
