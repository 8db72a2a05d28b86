#pragma once
// A toolkit stand-in: windows are labels with a visible flag, posted work waits
// in a queue until drain() runs it on the constructing ("main") thread.
#include "desktop/backend.hpp"

#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace tv::desktop::testing {

class FakeBackend final : public Backend {
 public:
  struct Script {
    std::string label;
    std::string script;
  };

  FakeBackend() : main_(std::this_thread::get_id()) {}

  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  bool post(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
    return true;
  }
  // Runs queued work until none is left; returns how many ran.
  int drain() {
    int ran = 0;
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return ran;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
      ++ran;
    }
  }

  std::expected<void, std::string> create_window(const desktop::WindowDefinition& d, bool visible) override {
    windows_[std::string(d.label)] = visible;
    return {};
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, visible] : windows_) labels.push_back(label);
    return labels;
  }
  bool has_window(std::string_view label) const override { return windows_.contains(std::string(label)); }
  void show(std::string_view label) override { windows_[std::string(label)] = true; }
  void hide(std::string_view label) override { windows_[std::string(label)] = false; }
  void focus(std::string_view label) override { focused.push_back(std::string(label)); }
  void center(std::string_view) override {}
  bool is_visible(std::string_view label) const override {
    auto it = windows_.find(std::string(label));
    return it != windows_.end() && it->second;
  }
  Size outer_size(std::string_view) const override { return {640, 480}; }
  void set_position(std::string_view, Position) override {}
  double scale_factor(std::string_view) const override { return 1.0; }
  std::optional<Monitor> primary_monitor() const override { return Monitor{{0, 0}, {1280, 800}, 1.0}; }
  std::optional<std::string> focused_window() const override { return keyboard_window; }
  void run_script(std::string_view label, std::string script) override {
    scripts.push_back({std::string(label), std::move(script)});
  }
  void exit(int code) override { exit_code = code; }

  std::vector<Script> scripts;
  std::vector<std::string> focused;
  std::optional<std::string> keyboard_window;  // the window the keyboard goes to
  std::optional<int> exit_code;

 private:
  std::thread::id main_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, bool> windows_;
};

}  // namespace tv::desktop::testing
