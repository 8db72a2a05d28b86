#pragma once
// Structured logging under per-module targets:
//
//   static const tv::log::Target logger{"taviren_voice_lib::speech::hybrid"};
//   logger.warn("speech request failed", tv::log::kv("status", 403), tv::log::err(text));
//
// A call whose level the filter drops returns after two relaxed atomic loads,
// before any field is formatted.

#include "log/filter.hpp"
#include "log/level.hpp"
#include "log/line.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace spdlog::sinks {
class sink;
}

namespace tv::log {

// A named value of an event; holds a reference, so it lives only as long as
// the call it is passed to.
template <class T>
struct Kv {
  std::string_view name;
  const T& value;
};

template <class T>
Kv<T> kv(std::string_view name, const T& value) {
  return {name, value};
}

// The error of a failure, in the field `err`.
template <class T>
Kv<T> err(const T& error) {
  return {"err", error};
}

namespace detail {

// Bumped whenever the filter changes, so targets recompute their level.
extern std::atomic<std::uint32_t> generation;
// The most verbose level any target can currently get.
extern std::atomic<Level> max_level;

Level level_for(std::string_view target);
void emit(Level level, std::string_view target, std::string_view message, std::span<const FieldText> fields);

}  // namespace detail

class Target {
 public:
  explicit constexpr Target(std::string_view name) : name_(name) {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  std::string_view name() const { return name_; }

  bool enabled(Level level) const {
    if (level > detail::max_level.load(std::memory_order_relaxed)) return false;
    std::uint32_t cached = cached_.load(std::memory_order_relaxed);
    if ((cached >> 8) != detail::generation.load(std::memory_order_relaxed)) cached = refresh();
    return static_cast<std::uint8_t>(level) <= (cached & 0xFF);
  }

  template <class... T>
  void error(std::string_view message, const Kv<T>&... fields) const {
    log(Level::error, message, fields...);
  }
  template <class... T>
  void warn(std::string_view message, const Kv<T>&... fields) const {
    log(Level::warn, message, fields...);
  }
  template <class... T>
  void info(std::string_view message, const Kv<T>&... fields) const {
    log(Level::info, message, fields...);
  }
  template <class... T>
  void debug(std::string_view message, const Kv<T>&... fields) const {
    log(Level::debug, message, fields...);
  }
  template <class... T>
  void trace(std::string_view message, const Kv<T>&... fields) const {
    log(Level::trace, message, fields...);
  }

  template <class... T>
  void log(Level level, std::string_view message, const Kv<T>&... fields) const {
    if (!enabled(level)) return;
    const std::array<FieldText, sizeof...(T)> texts{FieldText{fields.name, fmt::format("{}", fields.value)}...};
    detail::emit(level, name_, message, texts);
  }

 private:
  std::uint32_t refresh() const;

  std::string_view name_;
  // (generation << 8) | level; generation 0 never matches.
  mutable std::atomic<std::uint32_t> cached_{0};
};

struct Settings {
  Filter filter;
  bool colours = true;
};

// The filter variable and NO_COLOR of the process environment.
Settings settings_from_environment();

// Makes `settings` the process's logging: every later event that passes the
// filter is written as one line to `sink` (standard output when null).
void install(Settings settings, std::shared_ptr<spdlog::sinks::sink> sink = nullptr);

// For events whose target is known only at run time (libraries' messages).
bool enabled(std::string_view target, Level level);
void write(Level level, std::string_view target, std::string_view message);

}  // namespace tv::log
