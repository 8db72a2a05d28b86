#pragma once
// The JSON form of the preferences (settings/record.hpp): a change
// record, a request body and the preferences of the service's reply.

#include "json/read.hpp"
#include "settings/settings.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::remote {

using settings::Preferences;

// Sends a preferences patch to the remote configuration task; never waits.
using SendPreferences = std::function<void(const Preferences&)>;

// What the service answers to both preference requests.
struct PreferencesReply {
  Preferences preferences;
  std::string rev;
  // The members of `preferences` that were left out: each one's key and why
  // (never its value, which may be anything).
  std::vector<settings::SettingsError> skipped;
};

// One member per present field, in field order; no null members ("{}" when empty).
json::Json preferences_to_json(const Preferences& preferences);
std::string preferences_json(const Preferences& preferences);

// Reads a record from `value`, a value of `doc`: null and missing members
// are absent, unknown members are skipped, a member given twice or of the
// wrong type fails the whole record.
std::expected<Preferences, std::string> preferences_from_json(const json::Document& doc, const json::Json& value);
// The same from JSON text: one value with nothing but white space after it.
std::expected<Preferences, std::string> read_preferences(std::string_view text);
// A reply body: "preferences" (an object) and "rev" both required, others
// skipped. The preferences are read member by member as the schema allows
// values from the service (settings::read_checked): a member that does not
// read (of another type, an enumeration text this build does not know, given
// twice, text that is not UTF-8) or that its limit refuses is left out and
// listed in `skipped`; a number above its largest is taken as that largest.
std::expected<PreferencesReply, std::string> read_preferences_reply(std::string_view body);
// The same from a parsed body (parsed with json::BadText::discard, so that
// text that is not UTF-8 costs only its member).
std::expected<PreferencesReply, std::string> preferences_reply_from_json(const json::Document& doc);

// The full synced part of a record (`lastAiOperation` absent when it has none).
Preferences preferences_from_settings(const settings::Settings& settings);
// The synced members whose value changed, with their new value. Clearing
// `lastAiOperation` is not expressed.
Preferences preferences_patch(const settings::Settings& next, const settings::Settings& previous);

}  // namespace tv::remote
