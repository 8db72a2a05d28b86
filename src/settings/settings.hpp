#pragma once
// The user's settings record and its JSON form. The record, its defaults and
// enumerations and the preferences come from config/settings.json
// (settings/record.hpp); the field list made from the same file
// (settings/fields.hpp) makes the JSON form.

#include "json/read.hpp"
#include "settings/record.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::settings {

// The JSON object, every member in field order.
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

// The stored record read member by member: a member that does not read (of
// the wrong type, an enumeration text this build does not know, given twice,
// text that is not UTF-8) or whose value lies outside its limit in
// config/settings.json keeps its default alone, so one bad value never
// resets the others (the analytics choice above all). Members this build does not know (a
// later build's settings) are kept to be written back. Fails only when the
// text or the value as a whole does not read. No message holds a value of
// the text: logs name the member and why.
struct LenientSettings {
  Settings settings;
  // The members that kept their default, and unknown ones that are lost.
  std::vector<SettingsError> faults;
  // The members this build does not know, in their stored order.
  json::Json unknown = json::Json::object();
};
std::expected<LenientSettings, SettingsError> read_stored_settings_leniently(std::string_view text);

// The text of the stored row: settings_json, then the members of `stored`
// (the row it replaces, if any) that this build does not know, in their
// order there, so that a later build's settings survive a save by this one.
std::string stored_settings_json(const Settings& settings, std::optional<std::string_view> stored);

}  // namespace tv::settings
