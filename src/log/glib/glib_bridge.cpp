#include "log/glib/glib_bridge.hpp"

#include "log/log.hpp"

#include <glib.h>

#include <cstring>
#include <mutex>
#include <string_view>

namespace tv::log::glib {

namespace {

Level level_of(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::error;
  if (flags & G_LOG_LEVEL_WARNING) return Level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::info;
  return Level::debug;
}

std::string_view field_text(const GLogField& field) {
  if (field.value == nullptr) return {};
  const auto* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

GLogWriterOutput writer(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer /*user_data*/) {
  std::string_view domain = "glib";
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      auto d = field_text(fields[i]);
      if (!d.empty()) domain = d;
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = field_text(fields[i]);
    }
  }
  // A C callback: nothing may escape it.
  try {
    write(level_of(flags), domain, message);
  } catch (...) {
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() {
  // GLib allows its writer to be set only once per process.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(writer, nullptr, nullptr); });
}

}  // namespace tv::log::glib
