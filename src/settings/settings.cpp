#include "settings/settings.hpp"

#include "json/fields.hpp"
#include "json/write.hpp"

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

// Reads the member `key` into `field` when it is present, naming the member
// when it does not read.
template <class T, class Reader>
std::expected<void, SettingsError> read_setting(const json::Record& record, const json::Document& doc,
                                                std::string_view key, T& field, Reader reader) {
  auto read = json::read_member(record, doc, key, field, std::move(reader));
  if (!read) return std::unexpected(SettingsError{std::string(key), std::move(read.error())});
  return {};
}

// Strict when `faults` is null: the first member that does not read fails
// the record. Otherwise such a member keeps its default and is added there.
std::expected<Settings, SettingsError> read_record(const json::Document& doc, const json::Json& value,
                                                   std::vector<SettingsError>* faults = nullptr) {
  auto record = json::Record::of(doc, value, "struct Settings");
  if (!record) return std::unexpected(SettingsError{{}, std::move(record.error().message)});
  Settings s;
  for (auto read : {
           read_setting(*record, doc, "activation", s.activation, activation_from_json),
           read_setting(*record, doc, "capitalizeFirst", s.capitalize_first, json::plain<bool>),
           read_setting(*record, doc, "trailingPeriod", s.trailing_period, json::plain<bool>),
           read_setting(*record, doc, "tailMs", s.tail_ms, json::plain<std::uint64_t>),
           read_setting(*record, doc, "injectMethod", s.inject_method, inject_method_from_json),
           read_setting(*record, doc, "productAnalytics", s.product_analytics, json::plain<bool>),
           read_setting(*record, doc, "lastAiOperation", s.last_ai_operation,
                        json::nullable(json::plain<std::string>)),
           read_setting(*record, doc, "aiTone", s.ai_tone, json::plain<std::string>),
           read_setting(*record, doc, "basicShortcut", s.basic_shortcut, json::plain<std::string>),
           read_setting(*record, doc, "aiShortcut", s.ai_shortcut, json::plain<std::string>),
           read_setting(*record, doc, "onboarded", s.onboarded, json::plain<bool>),
           read_setting(*record, doc, "language", s.language, json::plain<std::string>),
       }) {
    if (read) continue;
    if (faults == nullptr) return std::unexpected(std::move(read.error()));
    faults->push_back(std::move(read.error()));
  }
  return s;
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
  out["activation"] = activation_text(s.activation);
  out["capitalizeFirst"] = s.capitalize_first;
  out["trailingPeriod"] = s.trailing_period;
  out["tailMs"] = s.tail_ms;
  out["injectMethod"] = inject_method_text(s.inject_method);
  out["productAnalytics"] = s.product_analytics;
  out["lastAiOperation"] = s.last_ai_operation ? json::Json(*s.last_ai_operation) : json::Json(nullptr);
  out["aiTone"] = s.ai_tone;
  out["basicShortcut"] = s.basic_shortcut;
  out["aiShortcut"] = s.ai_shortcut;
  out["onboarded"] = s.onboarded;
  out["language"] = s.language;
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
  LenientSettings read;
  auto settings = read_record(*doc, doc->value(), &read.faults);
  if (!settings) return std::unexpected(std::move(settings.error()));
  read.settings = std::move(*settings);
  return read;
}

}  // namespace tv::settings
