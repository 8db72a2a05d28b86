#pragma once
// Posts key events through XTest on a connection of its own: the paste chord
// by key position and text as Unicode key clicks.

#include "x11/display.hpp"
#include "x11/posted_keys.hpp"

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

namespace tv::injector::x11 {

class KeyPoster {
 public:
  // Null when no display answers or it is not trusted.
  static std::unique_ptr<KeyPoster> open(std::shared_ptr<tv::x11::PostedKeys> posted,
                                         const char* display_name = nullptr);

  // Control+V, V taken by its position on the keyboard whatever the layout.
  bool post_paste_chord();

  // Clicks every character of `utf8` as a key. Characters missing from the
  // current layout go through spare key codes mapped for the moment. False
  // when some character could not be posted.
  bool type_text(std::string_view utf8);

  // Shift, Control, Alt (Mod1) or Super (Mod4) held; never Caps or Num Lock.
  bool modifiers_held();

  // Between remapping a spare key code and reusing it for another character,
  // so that the target has read the key with the mapping it was posted with.
  void set_remap_settle(std::chrono::milliseconds settle) { remap_settle_ = settle; }

 private:
  KeyPoster(tv::x11::DisplayPtr display, std::shared_ptr<tv::x11::PostedKeys> posted);

  struct Stroke {
    KeyCode code;
    bool shift;
  };
  void post(const std::vector<Stroke>& strokes);

  tv::x11::DisplayPtr display_;
  std::shared_ptr<tv::x11::PostedKeys> posted_;
  std::vector<KeyCode> spare_codes_;
  std::chrono::milliseconds remap_settle_{40};
};

}  // namespace tv::injector::x11
