#pragma once
// The menu-bar icon as the indicator animation drives it. The icon owns its
// images: the animation frames (listening 0-14 as five loudness steps of three
// phases, busy 15-20, done 21) and the idle icon. Calls come from the
// animation thread; implementations hop to the toolkit's thread and ignore
// their own failures.
#include <cstddef>
#include <optional>
#include <string>

namespace tv::tray {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual std::size_t frame_count() const = 0;
  // A template image follows the panel's colours; the frames are coloured.
  virtual void set_template(bool on) = 0;
  virtual void show_frame(std::size_t index) = 0;
  // The idle icon, or no image when there is none.
  virtual void show_idle() = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  // None removes the title.
  virtual void set_title(const std::optional<std::string>& text) = 0;
};

}  // namespace tv::tray
