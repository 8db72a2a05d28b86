#pragma once
// Which events are logged: directives in the usual env-filter syntax.

#include "log/level.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::log {

// The environment variable that holds the directives.
inline constexpr const char* filter_variable = "TAVIREN_LOG";
// What applies when the variable is unset or cannot be used.
inline constexpr std::string_view fallback_directive = "taviren_voice_lib=info";

// One directive: `level` for every target that begins with `target` (an empty
// target is every target).
struct Directive {
  std::string target;
  Level level;
  bool operator==(const Directive&) const = default;
};

// "info", "taviren_voice_lib", "taviren_voice_lib::keyboard=debug", "Gtk=off".
// A target alone lets every level through.
std::optional<Directive> parse_directive(std::string_view text);

class Filter {
 public:
  Filter() = default;  // no directives: nothing passes
  explicit Filter(std::vector<Directive> directives);

  // Comma-separated directives, empty pieces skipped; nullopt when any piece
  // does not parse.
  static std::optional<Filter> parse(std::string_view text);

  // The most specific directive whose target begins the event's target decides
  // (the longest target; the later of two equal ones); none means off.
  Level level_for(std::string_view target) const;
  bool enabled(std::string_view target, Level level) const { return level <= level_for(target); }
  // The most verbose level any target can get.
  Level max_level() const;

  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;  // most specific first
};

// The filter for a value of the filter variable (nullptr: unset). Unset, not
// UTF-8, or any piece unparsable: the fallback directive alone, silently. Set
// and empty: no directives at all.
Filter choose_filter(const char* value);

// Colours unless NO_COLOR holds non-empty UTF-8 text (nullptr: unset).
bool colours_allowed(const char* no_color);

}  // namespace tv::log
