/*
 * Holds the process's logging setup and writes the events that pass its filter. install() replaces
 * the whole State under a mutex, and readers copy the shared pointer, then filter and format
 * without the lock. Two atomics beside it, the highest level and a generation number, let callers
 * reject an event or reuse a cached level without taking the mutex.
 */
#include "log/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <chrono>
#include <cstdlib>
#include <mutex>

namespace tv::log {

namespace detail {

std::atomic<std::uint32_t> generation{1};
std::atomic<Level> max_level{Level::off};

}  // namespace detail

namespace {

struct State {
  Filter filter;
  bool colours = true;
  std::shared_ptr<spdlog::logger> logger;
};

std::mutex state_mutex;
std::shared_ptr<const State> state;  // guarded by state_mutex

std::shared_ptr<const State> current() {
  std::lock_guard lock(state_mutex);
  return state;
}

}  // namespace

namespace detail {

Level level_for(std::string_view target) {
  auto s = current();
  return s ? s->filter.level_for(target) : Level::off;
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const FieldText> fields) {
  // This copy keeps the logger alive while the line is written, even if install() replaces the
  // state meanwhile.
  auto s = current();
  if (!s) return;
  auto line = format_line({std::chrono::system_clock::now(), level, target, message, fields}, s->colours);
  s->logger->log(spdlog::level::info, std::string_view(line));
}

}  // namespace detail

std::uint32_t Target::refresh() const {
  // Read the generation first: a filter installed meanwhile bumps it again,
  // so a stale level is never kept for long.
  std::uint32_t gen = detail::generation.load(std::memory_order_acquire);
  auto level = static_cast<std::uint32_t>(detail::level_for(name_));
  // Generation 2 with info (3) is stored as 2 * 256 + 3 = 515.
  std::uint32_t cached = (gen << 8) | level;
  cached_.store(cached, std::memory_order_relaxed);
  return cached;
}

Settings settings_from_environment() {
  return Settings{choose_filter(std::getenv(filter_variable)), colours_allowed(std::getenv("NO_COLOR"))};
}

void install(Settings settings, std::shared_ptr<spdlog::sinks::sink> sink) {
  if (!sink) sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("taviren_voice", std::move(sink));
  // Lines are complete when they reach spdlog; it only writes them.
  logger->set_pattern("%v");
  // The filter has already decided, so spdlog must drop nothing; emit() hands over each line as
  // info, which also triggers the flush.
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  // Read before the filter is moved into the new state.
  Level most = settings.filter.max_level();
  {
    std::lock_guard lock(state_mutex);
    state = std::make_shared<const State>(State{std::move(settings.filter), settings.colours, std::move(logger)});
    detail::max_level.store(most, std::memory_order_relaxed);
    // Bumped under the lock, so a refresh that sees the new number cannot get the old filter: its
    // lookup takes the same lock.
    detail::generation.fetch_add(1, std::memory_order_acq_rel);
  }
}

bool enabled(std::string_view target, Level level) {
  return level <= detail::max_level.load(std::memory_order_relaxed) && level <= detail::level_for(target);
}

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(target, level)) return;
  detail::emit(level, target, message, {});
}

}  // namespace tv::log
