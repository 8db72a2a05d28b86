#pragma once
// The user's settings record and its JSON form.

#include "json/read.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::settings {

enum class Activation { Hold, Toggle };
enum class InjectMethod { Paste, Type };

std::string_view activation_text(Activation activation);
std::string_view inject_method_text(InjectMethod method);

// Fields in the order of their JSON members; each has its row in the field
// list (settings/fields.hpp), which makes the JSON form.
struct Settings {
  Activation activation = Activation::Hold;          // "activation"
  bool capitalize_first = true;                      // "capitalizeFirst"
  bool trailing_period = false;                      // "trailingPeriod"
  std::uint64_t tail_ms = 600;                       // "tailMs"; the session caps it
  InjectMethod inject_method = InjectMethod::Paste;  // "injectMethod"
  bool product_analytics = true;                     // "productAnalytics"
  std::optional<std::string> last_ai_operation;      // "lastAiOperation"
  std::string ai_tone = "formal";                    // "aiTone"
  std::string basic_shortcut = "Ctrl+Alt";           // "basicShortcut"
  std::string ai_shortcut = "Ctrl+Alt+KeyA";         // "aiShortcut"
  bool onboarded = false;                            // "onboarded"
  std::string language = "mn-MN";                    // "language", as the user chose it

  bool operator==(const Settings&) const = default;
};

// The JSON object, all twelve members in field order.
json::Json settings_to_json(const Settings& settings);
// Its compact text: the stored value, command replies, "settings://changed".
std::string settings_json(const Settings& settings);

// Reads a record from `value`, a value of `doc`: missing members take the
// defaults, unknown members are skipped, a member given twice ("duplicate
// field `k`") or of the wrong type fails the whole record. The error is a
// reader's message for logs and rejections.
std::expected<Settings, std::string> settings_from_json(const json::Document& doc, const json::Json& value);
// The same from JSON text: one value with nothing but white space after it.
std::expected<Settings, std::string> read_settings(std::string_view text);

// Why a record does not read: the member at fault (empty when the text or
// the value as a whole is) and the reader's message.
struct SettingsError {
  std::string field;
  std::string message;
};
// read_settings naming the member at fault.
std::expected<Settings, SettingsError> read_stored_settings(std::string_view text);

// The stored record read member by member: one that does not read (of the
// wrong type, an enumeration text this build does not know, given twice)
// keeps its default alone, so one unknown value never resets the others
// (the analytics choice above all). Fails only when the text or the value
// as a whole does not read.
struct LenientSettings {
  Settings settings;
  std::vector<SettingsError> faults;  // the members that kept their default
};
std::expected<LenientSettings, SettingsError> read_stored_settings_leniently(std::string_view text);

// Reads an enumeration member: its exact text, or an object whose single
// member is that text with the value null.
std::expected<Activation, std::string> activation_from_json(const json::Document& doc, const json::Json& value);
std::expected<InjectMethod, std::string> inject_method_from_json(const json::Document& doc,
                                                                 const json::Json& value);

}  // namespace tv::settings
