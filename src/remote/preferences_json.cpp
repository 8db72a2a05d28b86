/*
 * Converts the synced preferences between settings, JSON and a patch by walking the field table of
 * settings::for_each_synced_field, so the functions here name no field themselves. There are two
 * ways in: preferences_from_json stops at the first bad member and fails, while
 * preferences_reply_from_json leaves a bad preference out and carries on. Both need the parsed
 * document next to the value they read.
 */
#include "remote/preferences_json.hpp"

#include "json/fields.hpp"
#include "json/write.hpp"
#include "settings/fields.hpp"

namespace tv::remote {

json::Json preferences_to_json(const Preferences& p) {
  json::Json out = json::Json::object();
  settings::for_each_synced_field([&](const auto& field) {
    // Tests presence, not the value, so a flag that holds false is still written.
    if (p.*field.synced) out[field.key] = field.write_synced(p);
  });
  return out;
}

std::string preferences_json(const Preferences& preferences) {
  return json::write(preferences_to_json(preferences));
}

std::expected<Preferences, std::string> preferences_from_json(const json::Document& doc, const json::Json& value) {
  auto record = json::Record::of(doc, value, "struct Preferences");
  if (!record) return std::unexpected(std::move(record.error().message));
  Preferences p;
  // Starts as success. The walk over the fields cannot be left early, so the test inside it skips
  // the remaining reads once one has failed and keeps that first error.
  std::expected<void, std::string> read;
  settings::for_each_synced_field([&](const auto& field) {
    if (read) read = field.read_synced(*record, doc, p);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return p;
}

std::expected<Preferences, std::string> read_preferences(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::unexpected(std::move(doc.error().message));
  return preferences_from_json(*doc, doc->value());
}

std::expected<PreferencesReply, std::string> preferences_reply_from_json(const json::Document& doc) {
  auto record = json::Record::of(doc, doc.value(), "struct PreferencesReply");
  if (!record) return std::unexpected(std::move(record.error().message));
  auto preferences = record->member("preferences");
  if (!preferences) return std::unexpected(std::move(preferences.error().message));
  if (*preferences == nullptr) return std::unexpected(json::missing_field("preferences").message);
  auto rev = record->member("rev");
  if (!rev) return std::unexpected(std::move(rev.error().message));
  if (*rev == nullptr) return std::unexpected(json::missing_field("rev").message);

  // From here on the split matters: "preferences" that cannot be opened as a record, or a "rev"
  // that is not text, still fails the reply, whereas a fault in a single field below only adds to
  // the skipped list.
  auto fields = json::Record::of(doc, **preferences, "struct Preferences");
  if (!fields) return std::unexpected(std::move(fields.error().message));
  auto rev_text = json::value_as<std::string>(**rev);
  if (!rev_text) return std::unexpected(std::move(rev_text.error().message));
  PreferencesReply reply{.preferences = {}, .rev = std::move(*rev_text), .skipped = {}};
  settings::for_each_synced_field([&](const auto& field) {
    // A returned value means failure here, the reverse of the expected results above. With one bad
    // field out of three given, the other two are kept and skipped gets one entry.
    if (auto fault = field.read_from_service(*fields, doc, reply.preferences)) {
      reply.skipped.push_back({std::string(field.key), std::move(*fault)});
    }
  });
  return reply;
}

std::expected<PreferencesReply, std::string> read_preferences_reply(std::string_view body) {
  auto doc = json::parse(body, json::BadText::discard);
  if (!doc) return std::unexpected(std::move(doc.error().message));
  return preferences_reply_from_json(*doc);
}

Preferences preferences_from_settings(const settings::Settings& s) {
  Preferences p;
  // synced points to the member of Preferences and member to its counterpart in Settings; the
  // assignment makes a plain value present.
  settings::for_each_synced_field([&](const auto& field) { p.*field.synced = s.*field.member; });
  return p;
}

Preferences preferences_patch(const settings::Settings& next, const settings::Settings& previous) {
  const Preferences n = preferences_from_settings(next);
  const Preferences p = preferences_from_settings(previous);
  Preferences patch;
  settings::for_each_synced_field([&](const auto& field) {
    // The first test is for presence, so a flag going from true to false gets into the patch as
    // false.
    if (n.*field.synced && n.*field.synced != p.*field.synced) patch.*field.synced = n.*field.synced;
  });
  return patch;
}

}  // namespace tv::remote
