#pragma once
// Announcements of the key events this program posts through XTest. The
// keyboard tap lets events of ours pass unmatched; other XTest clients
// (xdotool, remote desktops, on-screen keyboards) are real input, so only the
// XTest events that an injector announced beforehand count as ours. The set-up
// makes one board and hands it to both the injector and the tap.

#include <chrono>
#include <mutex>

namespace tv::x11 {

class PostedKeys {
 public:
  using Clock = std::chrono::steady_clock;

  // `count` more XTest key events are on their way. Unclaimed ones expire
  // after `lifetime`, so a lost event never hides real input for long.
  void announce(int count, Clock::duration lifetime = std::chrono::seconds(1));

  // Called by the tap for every XTest key event, in order: true when it is
  // one of the announced ones.
  bool claim();

 private:
  std::mutex mutex_;
  int pending_ = 0;
  Clock::time_point expires_{};
};

}  // namespace tv::x11
