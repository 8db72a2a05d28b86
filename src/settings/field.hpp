#pragma once
// What a row of the field list (settings/field_list.hpp, made from
// config/settings.json) is: a setting's JSON key and member of Settings, how
// its value reads and is written, the rule a value read from outside the
// program's memory (the stored row, the service's reply) must pass, and for a
// synced setting its member of Preferences.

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

// How a plain value's reader names what it wants, without the value.
template <class T>
constexpr std::string_view plain_expected();
template <>
constexpr std::string_view plain_expected<bool>() {
  return "a boolean";
}
template <>
constexpr std::string_view plain_expected<std::uint64_t>() {
  return "u64";
}
template <>
constexpr std::string_view plain_expected<std::string>() {
  return "a string";
}

// How a value of type T reads from JSON and is written to it, and what its
// reader wants (`expected`, named without the value read). Booleans, unsigned
// integers and texts are plain JSON values.
template <class T>
struct Codec {
  static std::expected<T, std::string> read(const json::Document& doc, const json::Json& value) {
    return json::plain<T>(doc, value);
  }
  static json::Json write(const T& value) { return value; }
  static std::string expected() { return std::string(plain_expected<T>()); }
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
  static std::string expected() { return Codec<T>::expected() + " or null"; }
};

// Enumerations are their texts.
template <class E>
requires std::is_enum_v<E>
struct Codec<E> {
  static std::expected<E, std::string> read(const json::Document& doc, const json::Json& value) {
    return enumeration_from_json<E>(doc, value);
  }
  static json::Json write(E value) { return enumeration_text(value); }
  static std::string expected() { return std::string(Enumeration<E>::expected); }
};

// The value a setting of type T holds when it holds one.
template <class T>
struct ValueOf {
  using type = T;
};
template <class T>
struct ValueOf<std::optional<T>> {
  using type = T;
};

// A member read as the schema allows it (read_checked).
template <class C>
struct Checked {
  std::optional<C> value;  // what it sets; none when it is missing or refused
  // Why it is not taken as given; empty when it is (or is missing). Never
  // the value itself, which may be anything: logs name the member and this.
  std::string fault;
};

// Reads the member `key` of `record` that comes from outside the program's
// memory (the stored row, the service's reply): by Codec<C>, then held to
// the setting's limit by `accept` (a null passes). A member given twice, a
// text that is not UTF-8 (json::BadText::discard), a value of another type
// or one `accept` refuses is a fault without a value; a value `accept`
// changes (a number above its largest) is a fault with the changed value.
template <class C, class V>
Checked<C> read_checked(const json::Record& record, const json::Document& doc, std::string_view key,
                        std::optional<V> (*accept)(V)) {
  auto member = record.member(key);
  if (!member) return {std::nullopt, std::move(member.error().message)};
  if (*member == nullptr) return {};
  if ((*member)->is_discarded()) return {std::nullopt, "text that is not UTF-8"};
  auto read = Codec<C>::read(doc, **member);
  if (!read) return {std::nullopt, "expected " + Codec<C>::expected()};
  const V* given = nullptr;
  if constexpr (std::is_same_v<C, V>) {
    given = &*read;
  } else {
    if (!*read) return {std::move(*read), {}};  // null
    given = &**read;
  }
  std::optional<V> accepted = accept(*given);
  if (!accepted) return {std::nullopt, "outside its limits"};
  std::string fault = *accepted == *given ? "" : "above its largest value";
  return {C(std::move(*accepted)), std::move(fault)};
}

// A setting: its JSON key, its member of Settings and `accept`, which gives
// what a value read from outside sets, or none when it is refused (the rule
// of its limit in config/settings.json; as_given without one).
template <class T>
struct Field {
  using Value = typename ValueOf<T>::type;

  std::string_view key;
  T Settings::*member;
  std::optional<Value> (*accept)(Value);

  json::Json write(const Settings& settings) const { return Codec<T>::write(settings.*member); }
  // Reads the member from `record` when it is given; a missing one keeps
  // the value of `settings`. Only its type is checked.
  std::expected<void, std::string> read(const json::Record& record, const json::Document& doc,
                                        Settings& settings) const {
    return json::read_member(record, doc, key, settings.*member, Codec<T>::read);
  }
  // Reads the member of the stored row (read_checked): one that is missing
  // or not taken as stored keeps the value of `settings`. The fault, if any.
  std::optional<std::string> read_stored(const json::Record& record, const json::Document& doc,
                                         Settings& settings) const {
    Checked<T> checked = read_checked<T>(record, doc, key, accept);
    if (!checked.fault.empty()) return std::move(checked.fault);
    if (checked.value) settings.*member = std::move(*checked.value);
    return std::nullopt;
  }
};

// A setting that follows the user. `synced` holds its value in Preferences
// (for a setting that may have none, the value it has).
template <class T, class V>
struct SyncedField : Field<T> {
  static_assert(std::is_same_v<V, typename Field<T>::Value>);

  std::optional<V> Preferences::*synced;

  // The JSON of the member of `preferences`; call it only when present.
  json::Json write_synced(const Preferences& preferences) const { return Codec<V>::write(*(preferences.*synced)); }
  // Reads the member from `record`: missing and null leave it absent. Only
  // its type is checked.
  std::expected<void, std::string> read_synced(const json::Record& record, const json::Document& doc,
                                               Preferences& preferences) const {
    return json::read_member(record, doc, this->key, preferences.*synced, Codec<std::optional<V>>::read);
  }
  // Reads the member of the service's reply (read_checked): missing and null
  // leave it absent, and so does a fault without a value, which is given
  // back; a value above its largest is taken as that largest.
  std::optional<std::string> read_from_service(const json::Record& record, const json::Document& doc,
                                               Preferences& preferences) const {
    Checked<std::optional<V>> checked = read_checked<std::optional<V>>(record, doc, this->key, this->accept);
    if (!checked.value) return checked.fault.empty() ? std::nullopt : std::optional(std::move(checked.fault));
    preferences.*synced = std::move(*checked.value);
    return std::nullopt;
  }
};

// The rules of the schema's limits, for values read from outside.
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

template <class T, class V = typename Field<T>::Value>
constexpr Field<T> local_field(std::string_view key, T Settings::*member,
                               std::optional<V> (*accept)(V) = as_given<V>) {
  return {key, member, accept};
}

template <class T, class V>
constexpr SyncedField<T, V> synced_field(std::string_view key, T Settings::*member,
                                         std::optional<V> Preferences::*synced,
                                         std::optional<V> (*accept)(V) = as_given<V>) {
  return {{key, member, accept}, synced};
}

}  // namespace tv::settings
