/*
 * Sends messages through GLib's own g_log() and checks what comes out of our logger. Each case
 * installs a filter with a stream as the sink, routes GLib's log to it, logs one message and
 * compares the text in the stream. The GLib domain acts as the target, so the same directives
 * apply to it.
 */
#include "log/glib/glib_bridge.hpp"

#include "log/log.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

namespace tv::log {
namespace {

struct GlibCase {
  std::string name;
  // Null selects the fallback filter, while a null domain below is logged under the target "glib".
  const char* filter;
  const char* domain;
  GLogLevelFlags level;
  std::string expected;  // the line after its time, or empty when dropped
};

class GlibLog : public testing::TestWithParam<GlibCase> {};

TEST_P(GlibLog, PassesOurFilter) {
  const auto& c = GetParam();
  std::ostringstream out;
  install(Settings{choose_filter(c.filter), false}, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  glib::route_glib_log();
  glib::route_glib_log();  // a second call is harmless
  // The arguments show that the text is formatted before it is written: the line must end in
  // "message 7".
  g_log(c.domain, c.level, "%s %d", "message", 7);
  std::string text = out.str();
  if (c.expected.empty()) {
    EXPECT_EQ(text, "");
  } else {
    // The time takes 27 characters and a space follows, so the level starts at 28. ASSERT stops
    // here because substr(28) throws on a shorter text.
    ASSERT_GT(text.size(), 28u) << text;
    EXPECT_EQ(text.substr(28), c.expected + "\n");
  }
  // The installed sink refers to the local stream, so it is replaced before the stream goes.
  install(Settings{Filter(), false});
}

// A row with G_LOG_LEVEL_ERROR would abort the test process, as GLib treats that level as fatal.
INSTANTIATE_TEST_SUITE_P(
    Log, GlibLog,
    testing::Values(GlibCase{"warning_under_domain", "warn", "Gtk", G_LOG_LEVEL_WARNING, " WARN Gtk: message 7"},
                    GlibCase{"critical_is_error", "warn", "GLib-GObject", G_LOG_LEVEL_CRITICAL,
                             "ERROR GLib-GObject: message 7"},
                    GlibCase{"message_is_info", "info", "WebKit", G_LOG_LEVEL_MESSAGE, " INFO WebKit: message 7"},
                    GlibCase{"debug", "libsecret=debug", "libsecret", G_LOG_LEVEL_DEBUG,
                             "DEBUG libsecret: message 7"},
                    GlibCase{"no_domain", "glib=info", nullptr, G_LOG_LEVEL_INFO, " INFO glib: message 7"},
                    GlibCase{"fallback_hides_libraries", nullptr, "Gtk", G_LOG_LEVEL_WARNING, ""},
                    GlibCase{"below_level_dropped", "warn", "Gtk", G_LOG_LEVEL_MESSAGE, ""},
                    GlibCase{"domain_switched_off", "Gtk=off,warn", "Gtk", G_LOG_LEVEL_CRITICAL, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tv::log
