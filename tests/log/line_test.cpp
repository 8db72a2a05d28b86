/*
 * Checks the exact text format_line() builds from a time, level, target, message and fields, with
 * and without colours. A fixed time keeps the expected strings constant.
 */
#include "log/line.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tv::log {
namespace {

using namespace std::chrono;

// 2026-12-16T05:04:03.000042Z
const system_clock::time_point at = system_clock::time_point(seconds(1797397443) + microseconds(42));

TEST(LogLine, PlainLayout) {
  std::vector<FieldText> fields = {{"status", "403"}, {"err", "the API could not be reached"}};
  EXPECT_EQ(format_line({at, Level::warn, "taviren_voice_lib::speech::hybrid", "speech request failed", fields},
                        false),
            "2026-12-16T05:04:03.000042Z  WARN taviren_voice_lib::speech::hybrid: speech request failed "
            "status=403 err=the API could not be reached");
}

// Levels fill five columns, so the four-letter WARN and INFO get a leading space and the targets
// line up.
TEST(LogLine, LevelsAreRightAligned) {
  struct Case {
    Level level;
    std::string text;
  };
  for (const auto& c : {Case{Level::error, "ERROR"}, Case{Level::warn, " WARN"}, Case{Level::info, " INFO"},
                        Case{Level::debug, "DEBUG"}, Case{Level::trace, "TRACE"}}) {
    EXPECT_EQ(format_line({at, c.level, "t", "m", {}}, false), "2026-12-16T05:04:03.000042Z " + c.text + " t: m");
  }
}

TEST(LogLine, TimesBeforeTheEpochAndMicroseconds) {
  // The second must be rounded down, not towards zero: -1 µs is second -1 plus 999999 µs, which
  // lands in 1969.
  EXPECT_EQ(format_line({system_clock::time_point(microseconds(-1)), Level::info, "t", "m", {}}, false),
            "1969-12-31T23:59:59.999999Z  INFO t: m");
  // Digits below a microsecond are cut, not rounded: 1999 ns prints as 000001.
  EXPECT_EQ(format_line({system_clock::time_point(nanoseconds(1'999)), Level::info, "t", "m", {}}, false),
            "1970-01-01T00:00:00.000001Z  INFO t: m");
}

TEST(LogLine, ColouredLayout) {
  std::vector<FieldText> fields = {{"err", "x"}};
  // Every styled run ends with its own reset, so the message and the field's value stay in the
  // terminal's default style.
  EXPECT_EQ(format_line({at, Level::error, "taviren_voice_lib", "application failed", fields}, true),
            "\x1b[2m2026-12-16T05:04:03.000042Z\x1b[0m \x1b[31mERROR\x1b[0m \x1b[2mtaviren_voice_lib:\x1b[0m "
            "application failed \x1b[3merr\x1b[0m\x1b[2m=\x1b[0mx");
}

}  // namespace
}  // namespace tv::log
