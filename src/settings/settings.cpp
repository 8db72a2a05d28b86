#include "settings/settings.hpp"

#include "json/write.hpp"
#include "settings/fields.hpp"

#include <utility>
#include <vector>

namespace tv::settings {
namespace {

// Reads each member that is given; one that does not read keeps its default
// and is listed among the faults.
std::expected<LenientSettings, SettingsError> read_members(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct Settings");
  if (!record) return std::unexpected(SettingsError{{}, std::move(record.error().message)});
  LenientSettings read;
  for_each_field([&](const auto& field) {
    auto member = field.read(*record, doc, read.settings);
    if (!member) read.faults.push_back(SettingsError{std::string(field.key), std::move(member.error())});
  });
  return read;
}

// The first member that does not read fails the record.
std::expected<Settings, SettingsError> read_record(const json::Document& doc, const json::Json& value) {
  auto read = read_members(doc, value);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!read->faults.empty()) return std::unexpected(std::move(read->faults.front()));
  return std::move(read->settings);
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
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(SettingsError{{}, std::move(doc.error().message)});
  return read_members(*doc, doc->value());
}

}  // namespace tv::settings
