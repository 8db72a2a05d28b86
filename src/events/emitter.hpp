#pragma once
// The port through which native code sends named events to the pages.

#include <nlohmann/json.hpp>

#include <string_view>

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

}  // namespace tv::events
