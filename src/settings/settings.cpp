#include "settings/settings.hpp"

#include "json/write.hpp"
#include "settings/fields.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace tv::settings {
namespace {

template <class E>
std::expected<E, std::string> enum_from_json(const json::Document& doc, const json::Json& value,
                                             std::string_view expected,
                                             std::initializer_list<std::pair<std::string_view, E>> variants) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null() &&
             !doc.first_duplicate(value)) {
    text = value.begin().key();  // the tagged form: {"toggle": null}
  } else {
    return std::unexpected(json::invalid_type(value, expected).message);
  }
  for (const auto& [variant_text, variant] : variants) {
    if (text == variant_text) return variant;
  }
  return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, expected));
}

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

std::string_view activation_text(Activation activation) {
  return activation == Activation::Toggle ? "toggle" : "hold";
}

std::string_view inject_method_text(InjectMethod method) { return method == InjectMethod::Type ? "type" : "paste"; }

std::expected<Activation, std::string> activation_from_json(const json::Document& doc, const json::Json& value) {
  return enum_from_json<Activation>(doc, value, "`hold` or `toggle`",
                                    {{"hold", Activation::Hold}, {"toggle", Activation::Toggle}});
}

std::expected<InjectMethod, std::string> inject_method_from_json(const json::Document& doc,
                                                                 const json::Json& value) {
  return enum_from_json<InjectMethod>(doc, value, "`paste` or `type`",
                                      {{"paste", InjectMethod::Paste}, {"type", InjectMethod::Type}});
}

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
