#include "tray/tray_indicator.hpp"

#include "tray/animation.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace tv::tray {

bool spawn_tray_indicator(std::shared_ptr<TrayIndicator> indicator) {
  try {
    std::thread thread([indicator = std::move(indicator)]() mutable {
      pthread_setname_np(pthread_self(), "tray-indicator");
      try {
        run_tray_indicator(indicator);
      } catch (...) {
        // Let a later dictation start a new animation.
        std::lock_guard lock(indicator->mutex);
        indicator->running = false;
      }
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tv::tray
