#pragma once
// Control+V through the desktop's RemoteDesktop portal, for Wayland desktops
// that offer no virtual keyboard to applications (GNOME, KDE Plasma). One
// keyboard-only session, opened at the first paste and kept for the
// program's life; opened again at the next paste once the desktop closed it
// or its portal left the bus. Opening it may show the user a consent dialog
// (GNOME: at every new session, unless a restore token lets it start again).
//
// Keys by keysym would drop every character outside the keyboard layout, so
// this sender types nothing: type mode pastes.
#include "injector/key_sender.hpp"
#include "injector/portal/restore_token.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace tv::injector::portal {

struct RemoteDesktopOptions {
  // The portal's `version` property: from 2 on it can persist the user's
  // consent through a restore token.
  std::uint32_t version = 1;
  // Where that token is kept (its directory is created 0700 when missing).
  std::filesystem::path token_file;
  // For the user to read and answer the consent dialog that Start may show.
  std::chrono::milliseconds start_limit{std::chrono::seconds(60)};
  // For every other call and request, which answer without the user.
  std::chrono::milliseconds call_limit{std::chrono::seconds(10)};
};

class RemoteDesktopKeys final : public KeySender {
 public:
  // Null (logged) when the session bus cannot be reached.
  static std::unique_ptr<RemoteDesktopKeys> open(RemoteDesktopOptions options);
  ~RemoteDesktopKeys() override;
  RemoteDesktopKeys(const RemoteDesktopKeys&) = delete;
  RemoteDesktopKeys& operator=(const RemoteDesktopKeys&) = delete;

  // False when no session could be had (the user refused the dialog or left
  // it unanswered, or no portal answers): the next paste asks again, the
  // dialog being the only way the user can grant it.
  bool post_paste_chord() override;
  bool type_text(std::string_view) override { return false; }
  // The portal does not tell, and its keys join the modifiers the user holds.
  bool modifiers_held() override { return false; }
  bool types_any_character() const override { return false; }
  bool needs_consent() const override { return true; }

 private:
  struct Impl;
  explicit RemoteDesktopKeys(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv::injector::portal
