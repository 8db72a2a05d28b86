#include "updater/manifest.hpp"

#include "json/fields.hpp"
#include "json/read.hpp"

namespace tv::updater {

std::expected<Release, std::string> read_manifest(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return std::unexpected(doc.error().message);
  auto record = json::Record::of(*doc, doc->value(), "struct Release");
  if (!record) return std::unexpected(record.error().message);

  Release release;
  auto version = record->required<std::string>("version");
  if (!version) return std::unexpected(version.error().message);
  auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected("invalid version `" + *version + "`");
  release.version = std::move(*version);
  release.parsed_version = *parsed;

  auto notes = record->optional<std::string>("notes");
  if (!notes) return std::unexpected(notes.error().message);
  release.notes = notes->value_or("");
  auto pub_date = record->optional<std::string>("pub_date");
  if (!pub_date) return std::unexpected(pub_date.error().message);
  release.pub_date = std::move(*pub_date);

  auto url = record->required<std::string>("url");
  if (!url) return std::unexpected(url.error().message);
  release.url = std::move(*url);
  auto signature = record->required<std::string>("signature");
  if (!signature) return std::unexpected(signature.error().message);
  release.signature = std::move(*signature);

  auto required = record->member("required");
  if (!required) return std::unexpected(required.error().message);
  release.required = *required && (*required)->is_boolean() && (*required)->get<bool>();
  return release;
}

}  // namespace tv::updater
