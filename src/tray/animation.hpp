#pragma once
// The menu-bar animation: bars following the voice while listening, a busy
// loop while finalising, a done mark held 1.1 s. One pass per 90 ms tick; the
// icon is only touched when what it shows changes.
#include "tray/tray_indicator.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tv::tray {

inline constexpr std::chrono::milliseconds indicator_tick{90};
inline constexpr std::chrono::milliseconds done_hold{1100};

// 0..1 from a microphone level; not finite is silence.
float loudness(float level);

// "m:ss" of the elapsed whole seconds.
std::string elapsed_title(std::chrono::milliseconds elapsed);

class IndicatorAnimation {
 public:
  explicit IndicatorAnimation(std::shared_ptr<TrayIndicator> indicator);

  // Coloured frames from now on.
  void begin();
  // One pass of the loop; false once the animation has ended (the idle icon,
  // tooltip and no title are back and running is false).
  bool pass();

 private:
  void end();

  std::shared_ptr<TrayIndicator> indicator_;
  unsigned tick_ = 0;
  float smoothed_ = 0.0f;
  std::optional<std::size_t> frame_;
  std::optional<IndicatorState> tooltip_state_;
  std::optional<std::string> title_;
};

// The thread's body: passes every tick until the animation ends.
void run_tray_indicator(std::shared_ptr<TrayIndicator> indicator);

}  // namespace tv::tray
