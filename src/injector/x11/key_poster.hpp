#pragma once
// Posts key events through XTest on a connection of its own: the paste chord
// by key position and text as Unicode key clicks.

#include "injector/key_sender.hpp"
#include "x11/display.hpp"
#include "x11/posted_keys.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tv::injector::x11 {

// The characters a borrowed key code carries, unshifted and shifted; NoSymbol
// where a level carries none.
using Carried = std::array<KeySym, 2>;

// How long a borrowed key code keeps the character a key was posted with. The
// target looks a key up with the mapping of the moment it reads the event,
// which a busy one does late, and there is no telling when it has: so a code
// is left alone for a while before it carries something else.
struct TypingPauses {
  // Before a slot carries another character of the same text; adds to the
  // typing time once for every batch of distinct missing characters beyond
  // what the borrowed codes carry at once (two per code).
  std::chrono::milliseconds remap_settle{100};
  // After the last key of a text, before the borrowed codes carry nothing
  // again (done in the background; the text is out by then).
  std::chrono::milliseconds give_back_after{2000};
};

class KeyPoster final : public KeySender {
 public:
  // Null when no display answers or it is not trusted.
  static std::unique_ptr<KeyPoster> open(std::shared_ptr<tv::x11::PostedKeys> posted, TypingPauses pauses = {},
                                         const char* display_name = nullptr);
  // Gives back the key codes still borrowed.
  ~KeyPoster() override;

  // Control+V, V taken by its position on the keyboard whatever the layout.
  bool post_paste_chord() override;

  // Clicks every character of `utf8` as a key. Characters missing from the
  // current layout go through free key codes mapped for the moment and left
  // free again afterwards. Caps Lock is off while the keys go out and on again
  // afterwards, on every way out. False, with nothing posted, when the text is
  // not valid UTF-8 or a character is missing and no key code is free.
  bool type_text(std::string_view utf8) override;

  // Shift, Control, Alt (Mod1) or Super (Mod4) held; never Caps or Num Lock.
  bool modifiers_held() override;

 private:
  KeyPoster(tv::x11::DisplayPtr display, std::shared_ptr<tv::x11::PostedKeys> posted, TypingPauses pauses);

  struct Stroke {
    KeyCode code;
    bool shift;
  };
  void post(const std::vector<Stroke>& strokes);
  void give_back();  // the lock is held
  void run_give_back(std::stop_token stop);

  tv::x11::DisplayPtr display_;
  std::shared_ptr<tv::x11::PostedKeys> posted_;
  const TypingPauses pauses_;

  std::mutex mutex_;  // over the connection and what follows
  std::condition_variable_any give_back_due_;
  // The key codes we mapped and have not given back, with what they carry.
  std::unordered_map<KeyCode, Carried> lent_;
  std::chrono::steady_clock::time_point give_back_at_{};
  std::jthread give_back_thread_;  // last: stopped and joined first
};

}  // namespace tv::injector::x11
