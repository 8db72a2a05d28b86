#pragma once
// Keys through the virtual-keyboard protocol (wlroots compositors): one
// keyboard for the program's life with a standard keymap of the user's layout,
// real key codes; a text's characters missing from the layout go on spare
// codes of a keymap uploaded for that text. The compositor hands the keymap
// and the keys to the application in order, so no pause is needed between them.

#include "injector/key_sender.hpp"
#include "injector/wayland/connection.hpp"
#include "injector/wayland/keymap.hpp"

#include <chrono>
#include <memory>

struct zwp_virtual_keyboard_v1;

namespace tv::injector::wayland {

class VirtualKeyboard final : public KeySender {
 public:
  // Null when the compositor offers no virtual keyboards or the keymap cannot
  // be made. `first_key_settle`: a seat without a keyboard gains one with
  // ours, and applications take a moment to start listening to it; a key
  // before that is lost.
  static std::unique_ptr<VirtualKeyboard> open(
      std::shared_ptr<Connection> connection, const LayoutNames& names = {},
      std::chrono::milliseconds first_key_settle = std::chrono::milliseconds(200));
  ~VirtualKeyboard() override;

  bool post_paste_chord() override;
  bool type_text(std::string_view utf8) override;
  // The compositor tells no client but the focused one what is held; our own
  // keys carry the modifiers we give them, whatever the user holds.
  bool modifiers_held() override { return false; }

 private:
  VirtualKeyboard(std::shared_ptr<Connection> connection, std::unique_ptr<Keymap> keymap);
  // The connection's thread only.
  void upload(const Keymap& keymap);
  void click(const Stroke& stroke);
  void key(std::uint32_t code, bool pressed);
  void modifiers(std::uint32_t mods, std::uint32_t group);
  bool flush();

  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Keymap> standard_;
  std::unique_ptr<Keymap> extended_;  // the keymap in force when not the standard one
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
};

}  // namespace tv::injector::wayland
