/*
 * Builds the text of one event in a single growing string: UTC time, level, target, message, then
 * each field as name=value. A styled part gets its own escape code and reset, so with colours off
 * the same steps yield plain text.
 */
#include "log/line.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tv::log {

namespace {

constexpr std::string_view reset = "\x1b[0m";
constexpr std::string_view dim = "\x1b[2m";
constexpr std::string_view italic = "\x1b[3m";

std::string_view level_style(Level level) {
  switch (level) {
    case Level::error: return "\x1b[31m";
    case Level::warn: return "\x1b[33m";
    case Level::info: return "\x1b[32m";
    case Level::debug: return "\x1b[34m";
    case Level::trace: return "\x1b[35m";
    case Level::off: break;
  }
  return "";
}

void append_time(std::string& out, std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto seconds = us / 1'000'000;
  auto fraction = us % 1'000'000;
  // Division truncates towards zero, so a time before 1970 can leave a negative fraction: -1 us
  // gives second 0 and fraction -1, which becomes second -1 and fraction 999999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900,
                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

}  // namespace

std::string format_line(const Event& event, bool colours) {
  std::string out;
  out.reserve(96 + event.message.size());
  auto styled = [&](std::string_view style, auto&& write) {
    if (colours) out += style;
    write();
    if (colours) out += reset;
  };

  styled(dim, [&] { append_time(out, event.time); });
  out += ' ';
  // Padding to five columns, " INFO" beside "ERROR", keeps the targets of successive lines
  // aligned.
  styled(level_style(event.level),
         [&] { fmt::format_to(std::back_inserter(out), "{:>5}", level_name(event.level)); });
  out += ' ';
  styled(dim, [&] {
    out += event.target;
    out += ':';
  });
  out += ' ';
  out += event.message;
  for (const auto& field : event.fields) {
    out += ' ';
    styled(italic, [&] { out += field.name; });
    styled(dim, [&] { out += '='; });
    out += field.value;
  }
  return out;
}

}  // namespace tv::log
