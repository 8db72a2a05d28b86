/*
 * Runs the log filter through tables of values and probes. Each value goes to choose_filter(), and
 * the Filter it returns is asked about pairs of target and level. The rows fix three outcomes: an
 * unset or malformed value gives the built-in fallback, a value without directives passes nothing,
 * and otherwise the longest matching target decides. A last table checks which values of a second
 * variable leave colours on.
 */
#include "log/filter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tv::log {
namespace {

// One question to the filter and the answer it must give.
struct Probe {
  std::string target;
  Level level;
  bool passes;
};

// A value of the filter variable and what it lets through.
struct FilterCase {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  std::optional<std::string> value;  // nullopt: unset
  std::vector<Probe> probes;
};

// Expected whenever the value is unset or rejected: info and above for taviren_voice_lib and the
// targets below it, nothing for other libraries, not even errors.
const std::vector<Probe> fallback_probes = {
    {"taviren_voice_lib", Level::error, true},
    {"taviren_voice_lib", Level::warn, true},
    {"taviren_voice_lib", Level::info, true},
    {"taviren_voice_lib", Level::debug, false},
    {"taviren_voice_lib::keyboard", Level::info, true},
    {"taviren_voice_lib::speech::hybrid", Level::debug, false},
    {"Gtk", Level::error, false},
    {"GLib-GObject", Level::warn, false},
};

class FilterTable : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, LetsThrough) {
  const auto& c = GetParam();
  // Unset must arrive as a null pointer, since an empty string means something else: null gives
  // the fallback, "" passes nothing.
  Filter filter = choose_filter(c.value ? c.value->c_str() : nullptr);
  for (const auto& p : c.probes) {
    // EXPECT rather than ASSERT, so one wrong answer does not hide the remaining probes of the
    // row.
    EXPECT_EQ(filter.enabled(p.target, p.level), p.passes) << p.target << " at " << level_name(p.level);
  }
}

// In "most_specific_wins" all three directives match taviren_voice_lib::speech except the keyboard
// one; the longer target, warn, beats the bare info although info comes last, so info is dropped
// there while Gtk still gets it. Order matters only between equal targets, as in "x=info,x=debug".
// Matching is by plain prefix, not by whole path segment: "taviren_voice_lib::sp" covers
// "taviren_voice_lib::speech".
INSTANTIATE_TEST_SUITE_P(
    Log, FilterTable,
    testing::Values(
        FilterCase{"unset_uses_fallback", std::nullopt, fallback_probes},
        FilterCase{"not_utf8_uses_fallback", std::string("warn\xFF"), fallback_probes},
        FilterCase{"empty_passes_nothing",
                   std::string(""),
                   {{"taviren_voice_lib", Level::error, false}, {"Gtk", Level::error, false}}},
        FilterCase{"only_commas_passes_nothing", std::string(",,"), {{"taviren_voice_lib", Level::error, false}}},
        FilterCase{"one_bad_piece_drops_all", std::string("debug,taviren_voice_lib=loud"), fallback_probes},
        FilterCase{"space_is_not_part_of_a_directive", std::string("debug, info"), fallback_probes},
        FilterCase{"span_syntax_is_not_ours", std::string("taviren_voice_lib[run]=debug"), fallback_probes},
        FilterCase{"bad_target_character", std::string("taviren voice=debug"), fallback_probes},
        FilterCase{"double_equals", std::string("a=info=debug"), fallback_probes},
        FilterCase{"level_alone_is_every_target",
                   std::string("warn"),
                   {{"taviren_voice_lib", Level::warn, true},
                    {"taviren_voice_lib", Level::info, false},
                    {"Gtk", Level::warn, true},
                    {"Gtk", Level::error, true},
                    {"WebKit", Level::info, false}}},
        FilterCase{
            "empty_pieces_skipped", std::string("info,,"), {{"x", Level::info, true}, {"x", Level::debug, false}}},
        FilterCase{
            "level_names_any_case", std::string("DeBuG"), {{"x", Level::debug, true}, {"x", Level::trace, false}}},
        FilterCase{"level_numbers", std::string("2"), {{"x", Level::warn, true}, {"x", Level::info, false}}},
        FilterCase{"target_alone_passes_every_level",
                   std::string("taviren_voice_lib"),
                   {{"taviren_voice_lib::db", Level::trace, true}, {"Gtk", Level::error, false}}},
        FilterCase{"target_with_empty_level_passes_every_level",
                   std::string("taviren_voice_lib="),
                   {{"taviren_voice_lib", Level::trace, true}, {"Gtk", Level::error, false}}},
        FilterCase{"most_specific_wins",
                   std::string("taviren_voice_lib::keyboard=debug,taviren_voice_lib=warn,info"),
                   {{"taviren_voice_lib::keyboard", Level::debug, true},
                    {"taviren_voice_lib::keyboard::x11", Level::debug, true},
                    {"taviren_voice_lib::speech", Level::info, false},
                    {"taviren_voice_lib::speech", Level::warn, true},
                    {"Gtk", Level::info, true},
                    {"Gtk", Level::debug, false}}},
        FilterCase{"specific_off_silences_a_target",
                   std::string("Gtk=off,warn"),
                   {{"Gtk", Level::error, false}, {"WebKit", Level::warn, true}}},
        FilterCase{"off_everywhere", std::string("OFF"), {{"taviren_voice_lib", Level::error, false}}},
        FilterCase{"later_of_equal_targets_wins",
                   std::string("x=info,x=debug"),
                   {{"x", Level::debug, true}, {"x", Level::trace, false}}},
        FilterCase{"target_matches_by_prefix",
                   std::string("taviren_voice_lib::sp=trace"),
                   {{"taviren_voice_lib::speech", Level::trace, true}, {"taviren_voice_lib", Level::error, false}}},
        FilterCase{"target_with_dash",
                   std::string("GLib-GIO=debug"),
                   {{"GLib-GIO", Level::debug, true}, {"GLib", Level::error, false}}}),
    [](const auto& info) { return info.param.name; });

// The maximum spans all directives, whatever their target: a=trace alone raises it to trace
// although everything else stops at warn or off.
TEST(FilterMaxLevel, IsTheMostVerboseDirective) {
  EXPECT_EQ(choose_filter(nullptr).max_level(), Level::info);
  EXPECT_EQ(choose_filter("").max_level(), Level::off);
  EXPECT_EQ(choose_filter("warn,a=trace,b=off").max_level(), Level::trace);
}

// A null no_color stands for an unset variable.
struct ColourCase {
  const char* no_color;
  bool colours;
};

class NoColor : public testing::TestWithParam<ColourCase> {};

TEST_P(NoColor, DecidesColours) { EXPECT_EQ(colours_allowed(GetParam().no_color), GetParam().colours); }

// Any readable, non-empty text turns colours off, even "0" and "false", because the text is not
// read as a boolean. Empty counts as unset, and so does a value that is not UTF-8.
INSTANTIATE_TEST_SUITE_P(Log, NoColor,
                         testing::Values(ColourCase{nullptr, true}, ColourCase{"", true}, ColourCase{"1", false},
                                         ColourCase{"0", false}, ColourCase{"false", false},
                                         ColourCase{"\xFF", true}));

}  // namespace
}  // namespace tv::log
