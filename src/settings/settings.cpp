/*
 * Turns the settings record into JSON and back by walking the field list, so the writer and both
 * readers cover the same members. The strict path stops at the first member that does not read and
 * returns no record; the lenient path collects faults member by member and sets unknown members
 * aside. A save uses both directions: the row being replaced is read leniently, only for its
 * unknown members, and these are added to the newly written record.
 */
#include "settings/settings.hpp"

#include "json/write.hpp"
#include "settings/fields.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace tv::settings {
namespace {

// The first member that does not read fails the record.
std::expected<Settings, SettingsError> read_record(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct Settings");
  if (!record) return std::unexpected(SettingsError{{}, std::move(record.error().message)});
  Settings settings;
  std::optional<SettingsError> fault;
  for_each_field([&](const auto& field) {
    // The walk cannot be broken off from inside the visitor, so the remaining rows return here and
    // the first fault is the one reported.
    if (fault) return;
    auto member = field.read(*record, doc, settings);
    if (!member) fault = SettingsError{std::string(field.key), std::move(member.error())};
  });
  if (fault) return std::unexpected(std::move(*fault));
  return settings;
}

bool is_setting_key(std::string_view key) {
  bool known = false;
  for_each_field([&](const auto& field) { known = known || field.key == key; });
  return known;
}

}  // namespace

json::Json settings_to_json(const Settings& s) {
  json::Json out = json::Json::object();
  for_each_field([&](const auto& field) { out[field.key] = field.write(s); });
  return out;
}

std::string settings_json(const Settings& settings) { return json::write(settings_to_json(settings)); }

std::expected<Settings, std::string> settings_from_json(const json::Document& doc, const json::Json& value) {
  auto read = read_record(doc, value);
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

std::expected<Settings, std::string> read_settings(std::string_view text) {
  auto read = read_stored_settings(text);
  if (!read) return std::unexpected(std::move(read.error().message));
  return std::move(*read);
}

std::expected<Settings, SettingsError> read_stored_settings(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(SettingsError{{}, std::move(doc.error().message)});
  return read_record(*doc, doc->value());
}

std::expected<LenientSettings, SettingsError> read_stored_settings_leniently(std::string_view text) {
  // The parser's messages quote the text they stopped at: only its place is told.
  auto doc = json::parse(text, json::BadText::discard);
  if (!doc)
    return std::unexpected(SettingsError{{}, fmt::format("not JSON (stopped at byte {})", doc.error().offset)});
  if (!doc->value().is_object()) return std::unexpected(SettingsError{{}, "not a JSON object"});
  auto record = json::Record::of(*doc, doc->value(), "struct Settings");
  LenientSettings read;
  for_each_field([&](const auto& field) {
    // A value here means a fault, the reverse of `read` in read_record. The walk goes on after
    // one, so later members are still read.
    if (auto fault = field.read_stored(*record, *doc, read.settings)) {
      read.faults.push_back(SettingsError{std::string(field.key), std::move(*fault)});
    }
  });
  for (const auto& [key, value] : doc->value().items()) {
    // The walk above has dealt with the known members, even those that did not read. Without this
    // skip a faulty one would count as unknown and overwrite the new value at the next save.
    if (is_setting_key(key)) continue;
    if (json::holds_discarded(value)) {
      read.faults.push_back(SettingsError{key, "text that is not UTF-8; this member is not written back"});
    } else {
      read.unknown[key] = value;
    }
  }
  return read;
}

std::string stored_settings_json(const Settings& settings, std::optional<std::string_view> stored) {
  json::Json row = settings_to_json(settings);
  if (stored) {
    // A stored row that does not read at all adds nothing, and the record is written with its own
    // members alone.
    if (auto read = read_stored_settings_leniently(*stored)) {
      for (auto& [key, value] : read->unknown.items()) row[key] = std::move(value);
    }
  }
  return json::write(row);
}

}  // namespace tv::settings
