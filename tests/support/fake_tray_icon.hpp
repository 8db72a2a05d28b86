#pragma once
// Records what the animation asks of the menu-bar icon.
#include "tray/tray_icon.hpp"

#include <mutex>
#include <vector>

namespace tv::tray::testing {

class FakeTrayIcon final : public TrayIcon {
 public:
  std::size_t frame_count() const override { return 22; }
  void set_template(bool on) override { record("template " + std::to_string(on)); }
  void show_frame(std::size_t index) override {
    std::lock_guard lock(mutex_);
    frames.push_back(index);
    calls.push_back("frame " + std::to_string(index));
  }
  void show_idle() override { record("idle"); }
  void set_tooltip(const std::string& text) override { record("tooltip " + text); }
  void set_title(const std::optional<std::string>& text) override { record("title " + text.value_or("<none>")); }

  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls, {});
  }

  std::vector<std::size_t> frames;
  std::vector<std::string> calls;

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(call));
  }
  std::mutex mutex_;
};

}  // namespace tv::tray::testing
