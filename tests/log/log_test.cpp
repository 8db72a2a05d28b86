/*
 * Drives the logger from the call on a Target to the written line. The fixture installs a filter
 * and a sink that writes to a string stream, the tests log through fixed targets, and lines()
 * hands back what was written without the times. Installing replaces global state, so each test
 * sets the filter it needs and the fixture puts a silent one back.
 */
#include "log/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A field value that counts how often it is formatted.
struct Counted {
  int* formatted;
};

}  // namespace

// Counts through the pointer because fmt passes the value as const; the padding and width handling
// come from the string_view formatter.
template <>
struct fmt::formatter<Counted> : fmt::formatter<std::string_view> {
  auto format(const Counted& c, format_context& ctx) const {
    ++*c.formatted;
    return fmt::formatter<std::string_view>::format("counted", ctx);
  }
};

namespace tv::log {
namespace {

const Target lib{"taviren_voice_lib"};
const Target keyboard{"taviren_voice_lib::keyboard"};
const Target other{"other_crate"};

class Installed : public testing::Test {
 protected:
  // May be called again within a test: it empties the stream first, so lines() shows only what was
  // logged since the last call.
  void use(const char* filter, bool colours = false) {
    out_.str("");
    install(Settings{choose_filter(filter), colours}, std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
  }
  // The lines written, without their times.
  std::vector<std::string> lines() const {
    static const std::regex time_prefix(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");
    std::vector<std::string> result;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) {
      // Checked before the prefix is stripped, since regex_replace would pass a line without a
      // time through unchanged.
      EXPECT_TRUE(std::regex_search(line, time_prefix)) << line;
      result.push_back(std::regex_replace(line, time_prefix, ""));
    }
    return result;
  }
  // Swaps out the sink that refers to out_ before the fixture, and the stream with it, is
  // destroyed.
  void TearDown() override { install(Settings{Filter(), false}); }

  std::ostringstream out_;
};

TEST_F(Installed, WritesFieldsAndFilters) {
  use(nullptr);
  lib.info("Taviren Voice 0.3.1");
  lib.debug("hidden");
  keyboard.warn("tap failed", kv("attempt", 2), err(std::string("no display")));
  other.error("not ours");
  EXPECT_EQ(lines(),
            (std::vector<std::string>{" INFO taviren_voice_lib: Taviren Voice 0.3.1",
                                      " WARN taviren_voice_lib::keyboard: tap failed attempt=2 err=no display"}));
}

// Covers both ways to be dropped, a level too low and a target no directive matches. The counter
// stays at 0 for these and reaches 1 with the call that passes.
TEST_F(Installed, DroppedCallsFormatNothing) {
  int formatted = 0;
  use("taviren_voice_lib=warn");
  lib.info("dropped", kv("v", Counted{&formatted}));
  other.error("dropped", kv("v", Counted{&formatted}));
  EXPECT_EQ(formatted, 0);
  lib.warn("kept", kv("v", Counted{&formatted}));
  EXPECT_EQ(formatted, 1);
  EXPECT_EQ(lines(), std::vector<std::string>{" WARN taviren_voice_lib: kept v=counted"});
}

// The target is used under the first filter on purpose: an answer remembered from then would make
// the checks after the second use() fail.
TEST_F(Installed, ANewFilterReachesTargetsThatAlreadyLogged) {
  use("warn");
  keyboard.info("before");
  EXPECT_FALSE(keyboard.enabled(Level::info));
  use("taviren_voice_lib::keyboard=trace");
  EXPECT_TRUE(keyboard.enabled(Level::trace));
  // A directive for keyboard says nothing about its parent, so even errors of lib are dropped.
  EXPECT_FALSE(lib.enabled(Level::error));
  keyboard.trace("after");
  EXPECT_EQ(lines(), std::vector<std::string>{"TRACE taviren_voice_lib::keyboard: after"});
}

TEST_F(Installed, EmptyFilterSilencesEvenErrors) {
  use("");
  lib.error("the application failed", err("boom"));
  EXPECT_EQ(out_.str(), "");
}

TEST_F(Installed, RunTimeTargetsPassTheSameFilter) {
  use("Gtk=off,warn");
  write(Level::warn, "Gtk", "dropped");
  write(Level::warn, "WebKit", "shown");
  write(Level::info, "WebKit", "dropped");
  EXPECT_EQ(lines(), std::vector<std::string>{" WARN WebKit: shown"});
}

TEST_F(Installed, ColoursFollowTheSettings) {
  use("info", true);
  lib.info("m");
  EXPECT_NE(out_.str().find("\x1b["), std::string::npos);
  use("info", false);
  lib.info("m");
  EXPECT_EQ(out_.str().find("\x1b["), std::string::npos);
}

// Installs the empty Filter itself, because the logger is global and an earlier test in the
// process may have left another.
TEST(NotInstalled, NothingPasses) {
  install(Settings{Filter(), false});
  EXPECT_FALSE(lib.enabled(Level::error));
  EXPECT_FALSE(enabled("anything", Level::error));
}

}  // namespace
}  // namespace tv::log
