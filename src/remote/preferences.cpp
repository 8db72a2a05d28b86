/*
 * Converts the synced preferences between settings, JSON and a patch, with each field spelled out
 * by hand. Reading is strict: a failure at any step comes back as a message and no partial record
 * is returned. The text readers parse first and then call the readers that work on a parsed
 * document. A new field has to be added to preferences_to_json, preferences_from_json,
 * preferences_from_settings and preferences_patch alike.
 */
#include "remote/preferences.hpp"

#include "json/fields.hpp"
#include "json/write.hpp"

namespace tv::remote {
namespace {

// The member of the patch: the new value when it differs from the old one.
template <class T>
std::optional<T> changed(const std::optional<T>& next, const std::optional<T>& previous) {
  // With 300 before and 300 now the result is empty; with 200 before it is 300. An empty next
  // value gives an empty result too, so a cleared field looks like an unchanged one.
  if (next && next != previous) return next;
  return std::nullopt;
}

}  // namespace

// The tests ask whether a field is present, not whether it is true or nonzero: a capitalize_first
// that holds false is written as false, and a tail_ms of 0 as 0.
json::Json preferences_to_json(const Preferences& p) {
  json::Json out = json::Json::object();
  if (p.language) out["language"] = *p.language;
  if (p.activation) out["activation"] = settings::activation_text(*p.activation);
  if (p.capitalize_first) out["capitalizeFirst"] = *p.capitalize_first;
  if (p.trailing_period) out["trailingPeriod"] = *p.trailing_period;
  if (p.tail_ms) out["tailMs"] = *p.tail_ms;
  if (p.ai_tone) out["aiTone"] = *p.ai_tone;
  if (p.last_ai_operation) out["lastAiOperation"] = *p.last_ai_operation;
  if (p.product_analytics) out["productAnalytics"] = *p.product_analytics;
  return out;
}

std::string preferences_json(const Preferences& preferences) {
  return json::write(preferences_to_json(preferences));
}

std::expected<Preferences, std::string> preferences_from_json(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct Preferences");
  if (!record) return std::unexpected(std::move(record.error().message));
  Preferences p;
  // nullable lets a reader accept null as absent; the plain readers for text and flags are shared
  // by the fields of those types.
  const auto text = json::nullable(json::plain<std::string>);
  const auto flag = json::nullable(json::plain<bool>);
  // The list is built in full before the loop starts, so all eight members are read even if the
  // first one fails. The error returned is the first in this order, not in the order of the JSON
  // text. p may be partly filled by then, but it is dropped on that path.
  for (auto read : {
           json::read_member(*record, doc, "language", p.language, text),
           json::read_member(*record, doc, "activation", p.activation,
                             json::nullable(settings::activation_from_json)),
           json::read_member(*record, doc, "capitalizeFirst", p.capitalize_first, flag),
           json::read_member(*record, doc, "trailingPeriod", p.trailing_period, flag),
           json::read_member(*record, doc, "tailMs", p.tail_ms, json::nullable(json::plain<std::uint64_t>)),
           json::read_member(*record, doc, "aiTone", p.ai_tone, text),
           json::read_member(*record, doc, "lastAiOperation", p.last_ai_operation, text),
           json::read_member(*record, doc, "productAnalytics", p.product_analytics, flag),
       }) {
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return p;
}

std::expected<Preferences, std::string> read_preferences(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error().message));
  return preferences_from_json(*doc, doc->value());
}

// Both members are looked up before either is read, so a missing "rev" is reported ahead of a
// fault inside "preferences".
std::expected<PreferencesReply, std::string> preferences_reply_from_json(const json::Document& doc) {
  auto record = json::Record::of(doc, doc.value(), "struct PreferencesReply");
  if (!record) return std::unexpected(std::move(record.error().message));
  auto preferences = record->member("preferences");
  if (!preferences) return std::unexpected(std::move(preferences.error().message));
  // member() has two ways to come back without a value: an error, handled above, and a null
  // pointer for a member that is not there. Both tests are needed before the double dereference
  // below.
  if (*preferences == nullptr) return std::unexpected(json::missing_field("preferences").message);
  auto rev = record->member("rev");
  if (!rev) return std::unexpected(std::move(rev.error().message));
  if (*rev == nullptr) return std::unexpected(json::missing_field("rev").message);

  // One bad preference fails the whole reply here, its rev included.
  auto read = preferences_from_json(doc, **preferences);
  if (!read) return std::unexpected(std::move(read.error()));
  auto rev_text = json::value_as<std::string>(**rev);
  if (!rev_text) return std::unexpected(std::move(rev_text.error().message));
  return PreferencesReply{std::move(*read), std::move(*rev_text)};
}

std::expected<PreferencesReply, std::string> read_preferences_reply(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(std::move(doc.error().message));
  return preferences_reply_from_json(*doc);
}

// Plain settings values become present optionals, so this is a full record and not a patch.
// Designated initialisers have to stay in the order in which Preferences declares its fields.
Preferences preferences_from_settings(const settings::Settings& s) {
  return Preferences{
      .language = s.language,
      .activation = s.activation,
      .capitalize_first = s.capitalize_first,
      .trailing_period = s.trailing_period,
      .tail_ms = s.tail_ms,
      .ai_tone = s.ai_tone,
      .last_ai_operation = s.last_ai_operation,
      .product_analytics = s.product_analytics,
  };
}

// Both sides go through preferences_from_settings, so changed compares like with like. If only
// tail_ms went from 200 to 300, the patch holds tail_ms 300 and nothing else.
Preferences preferences_patch(const settings::Settings& next, const settings::Settings& previous) {
  const Preferences n = preferences_from_settings(next);
  const Preferences p = preferences_from_settings(previous);
  return Preferences{
      .language = changed(n.language, p.language),
      .activation = changed(n.activation, p.activation),
      .capitalize_first = changed(n.capitalize_first, p.capitalize_first),
      .trailing_period = changed(n.trailing_period, p.trailing_period),
      .tail_ms = changed(n.tail_ms, p.tail_ms),
      .ai_tone = changed(n.ai_tone, p.ai_tone),
      .last_ai_operation = changed(n.last_ai_operation, p.last_ai_operation),
      .product_analytics = changed(n.product_analytics, p.product_analytics),
  };
}

}  // namespace tv::remote
