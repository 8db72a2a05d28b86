#pragma once
// The port through which native code sends named events to the pages.

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tv::events {

class Emitter {
 public:
  virtual ~Emitter() = default;
  // To every window that listens. Failures are ignored by design: an event
  // nobody can receive is not an error of the sender.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  // To the one window with this label.
  virtual void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

// Keeps every event in order, for tests.
class RecordingEmitter final : public Emitter {
 public:
  struct Sent {
    std::string label;  // empty when sent to every window
    std::string event;
    nlohmann::ordered_json payload;
  };

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({{}, std::string(event), payload});
  }
  void emit_to(std::string_view label, std::string_view event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(label), std::string(event), payload});
  }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace tv::events
