#pragma once
// The settings that follow the user between machines, each optional: a change
// record, a request body and the preferences of the service's reply. Declared
// beside Settings so that one list of fields (settings/fields.hpp) names both.

#include "settings/settings.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::settings {

// Fields in the order of their JSON members and of comparison; each has its
// synced row in the field list (settings/fields.hpp).
struct Preferences {
  std::optional<std::string> language;
  std::optional<Activation> activation;
  std::optional<bool> capitalize_first;          // "capitalizeFirst"
  std::optional<bool> trailing_period;           // "trailingPeriod"
  std::optional<std::uint64_t> tail_ms;          // "tailMs"
  std::optional<std::string> ai_tone;            // "aiTone"
  std::optional<std::string> last_ai_operation;  // "lastAiOperation"
  std::optional<bool> product_analytics;         // "productAnalytics"

  bool operator==(const Preferences&) const = default;
  bool empty() const { return *this == Preferences{}; }
};

}  // namespace tv::settings
