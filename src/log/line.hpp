#pragma once
// The text of one log line.

#include "log/level.hpp"

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace tv::log {

struct FieldText {
  std::string_view name;
  std::string value;
};

struct Event {
  std::chrono::system_clock::time_point time;
  Level level;
  std::string_view target;
  std::string_view message;
  std::span<const FieldText> fields;
};

// "2026-01-02T03:04:05.678901Z  INFO taviren_voice_lib: message status=403 err=text"
// without the line end; with ANSI styles when `colours`.
std::string format_line(const Event& event, bool colours);

}  // namespace tv::log
