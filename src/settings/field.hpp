#pragma once
// What a row of the field list (settings/field_list.hpp, made from
// config/settings.json) is: a setting's JSON key and member of Settings, how
// its value reads and is written, and for a synced setting its member of
// Preferences and the rule a value from the service must pass.

#include "json/fields.hpp"
#include "settings/settings.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tv::settings {

// An enumeration's JSON text.
template <class E>
constexpr std::string_view enumeration_text(E value) {
  for (const auto& [text, variant] : Enumeration<E>::texts) {
    if (variant == value) return text;
  }
  return {};
}

// The text of an enumeration member in either form, else the reader's
// message naming the `expected` texts.
std::expected<std::string, std::string> enumeration_member_text(const json::Document& doc, const json::Json& value,
                                                                std::string_view expected);
std::string unknown_enumeration_text(std::string_view text, std::string_view expected);

// Reads an enumeration member: its exact text, or an object whose single
// member is that text with the value null.
template <class E>
std::expected<E, std::string> enumeration_from_json(const json::Document& doc, const json::Json& value) {
  auto text = enumeration_member_text(doc, value, Enumeration<E>::expected);
  if (!text) return std::unexpected(std::move(text.error()));
  for (const auto& [variant_text, variant] : Enumeration<E>::texts) {
    if (*text == variant_text) return variant;
  }
  return std::unexpected(unknown_enumeration_text(*text, Enumeration<E>::expected));
}

// How a value of type T reads from JSON and is written to it. Booleans,
// unsigned integers and texts are plain JSON values.
template <class T>
struct Codec {
  static std::expected<T, std::string> read(const json::Document& doc, const json::Json& value) {
    return json::plain<T>(doc, value);
  }
  static json::Json write(const T& value) { return value; }
};

// A value that may be absent is null then.
template <class T>
struct Codec<std::optional<T>> {
  static std::expected<std::optional<T>, std::string> read(const json::Document& doc, const json::Json& value) {
    return json::nullable(Codec<T>::read)(doc, value);
  }
  static json::Json write(const std::optional<T>& value) {
    return value ? Codec<T>::write(*value) : json::Json(nullptr);
  }
};

// Enumerations are their texts.
template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  static std::expected<E, std::string> read(const json::Document& doc, const json::Json& value) {
    return enumeration_from_json<E>(doc, value);
  }
  static json::Json write(E value) { return enumeration_text(value); }
};

// A setting: its JSON key and its member of Settings.
template <class T>
struct Field {
  std::string_view key;
  T Settings::*member;

  json::Json write(const Settings& settings) const { return Codec<T>::write(settings.*member); }
  // Reads the member from `record` when it is given; a missing one keeps
  // the value of `settings`.
  std::expected<void, std::string> read(const json::Record& record, const json::Document& doc,
                                        Settings& settings) const {
    return json::read_member(record, doc, key, settings.*member, Codec<T>::read);
  }
};

// A setting that follows the user. `synced` holds its value in Preferences
// (for a setting that may have none, the value it has); `accept` gives what a
// value from the service sets, or none when the value is refused.
template <class T, class V>
struct SyncedField : Field<T> {
  std::optional<V> Preferences::*synced;
  std::optional<V> (*accept)(V);

  // The JSON of the member of `preferences`; call it only when present.
  json::Json write_synced(const Preferences& preferences) const { return Codec<V>::write(*(preferences.*synced)); }
  // Reads the member from `record`: missing and null leave it absent.
  std::expected<void, std::string> read_synced(const json::Record& record, const json::Document& doc,
                                               Preferences& preferences) const {
    return json::read_member(record, doc, this->key, preferences.*synced, Codec<std::optional<V>>::read);
  }
};

// The rules for values from the service, which the schema's limits name.
template <class V>
std::optional<V> as_given(V value) {
  return value;
}
// "max": at most `max`, a larger value taken as `max`.
std::optional<std::uint64_t> at_most(std::uint64_t value, std::uint64_t max);
// "values": one of `allowed`.
std::optional<std::string> one_of(std::string value, std::initializer_list<std::string_view> allowed);
// "bytes" and "characters": `fewest` to `most` bytes, each in `characters`,
// written as a regular expression's character class without its brackets
// ("a-z-": a to z and "-"); an empty `characters` takes any.
std::optional<std::string> within(std::string value, std::size_t fewest, std::size_t most,
                                  std::string_view characters);
// "check": the rules that are code.
// A language tag only as speech_language gives it back unchanged.
std::optional<std::string> unchanged_language_tag(std::string tag);

template <class T>
constexpr Field<T> local_field(std::string_view key, T Settings::*member) {
  return {key, member};
}

template <class T, class V>
constexpr SyncedField<T, V> synced_field(std::string_view key, T Settings::*member,
                                         std::optional<V> Preferences::*synced,
                                         std::optional<V> (*accept)(V) = as_given<V>) {
  return {{key, member}, synced, accept};
}

}  // namespace tv::settings
