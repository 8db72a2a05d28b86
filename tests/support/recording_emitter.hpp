/*
 * Appends what emit() and emit_to() receive to one list under one mutex, so a test can read it
 * back with sent() or drop it with clear() while other threads emit.
 */
#pragma once
// An emitter that keeps every event in order, for tests.

#include "events/emitter.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace tv::events {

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
    // An empty label here would be recorded just as emit() records a broadcast.
    sent_.push_back({std::string(label), std::string(event), payload});
  }
  // Returns a copy made under the lock, so later events do not change what the caller holds.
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
