#pragma once
// The one list of the settings' fields. A row names a member of Settings and
// its JSON key; a synced row also names the member of Preferences that carries
// it between machines and the rule a value from the service must pass. The
// record's writer and readers and the preferences' JSON, patch, merge and
// application are all made from this list, so adding a setting is its member
// in Settings (and in Preferences when it follows the user) and its row here.
// The compiler checks the list against both records (below).

#include "json/fields.hpp"
#include "json/record_members.hpp"
#include "settings/preferences.hpp"
#include "settings/settings.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace tv::settings {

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
template <>
struct Codec<Activation> {
  static constexpr auto read = activation_from_json;
  static json::Json write(Activation value) { return activation_text(value); }
};

template <>
struct Codec<InjectMethod> {
  static constexpr auto read = inject_method_from_json;
  static json::Json write(InjectMethod value) { return inject_method_text(value); }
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

// The rules for values from the service.
template <class V>
std::optional<V> as_given(V value) {
  return value;
}
// A language tag only as speech_language gives it back unchanged.
std::optional<std::string> unchanged_language_tag(std::string tag);
// At most the longest tail a dictation keeps, 2000 ms.
std::optional<std::uint64_t> capped_tail(std::uint64_t tail_ms);
// "formal" or "casual".
std::optional<std::string> known_tone(std::string tone);
// 1 to 40 bytes of a-z and "-".
std::optional<std::string> operation_name(std::string name);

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

// In the order of the members of Settings, which is the order of its JSON
// members. The preferences' JSON takes the synced rows in the order of the
// members of Preferences instead (for_each_synced_field).
inline constexpr std::tuple fields{
    synced_field("activation", &Settings::activation, &Preferences::activation),
    synced_field("capitalizeFirst", &Settings::capitalize_first, &Preferences::capitalize_first),
    synced_field("trailingPeriod", &Settings::trailing_period, &Preferences::trailing_period),
    synced_field("tailMs", &Settings::tail_ms, &Preferences::tail_ms, capped_tail),
    local_field("injectMethod", &Settings::inject_method),
    synced_field("productAnalytics", &Settings::product_analytics, &Preferences::product_analytics),
    synced_field("lastAiOperation", &Settings::last_ai_operation, &Preferences::last_ai_operation, operation_name),
    synced_field("aiTone", &Settings::ai_tone, &Preferences::ai_tone, known_tone),
    local_field("basicShortcut", &Settings::basic_shortcut),
    local_field("aiShortcut", &Settings::ai_shortcut),
    local_field("onboarded", &Settings::onboarded),
    synced_field("language", &Settings::language, &Preferences::language, unchanged_language_tag),
};

namespace detail {

using Fields = std::remove_const_t<decltype(fields)>;
inline constexpr std::size_t field_count = std::tuple_size_v<Fields>;

template <class Row>
inline constexpr bool is_synced = false;
template <class T, class V>
inline constexpr bool is_synced<SyncedField<T, V>> = true;

template <std::size_t... I>
constexpr std::array<bool, field_count> synced_flags(std::index_sequence<I...>) {
  return {is_synced<std::tuple_element_t<I, Fields>>...};
}
inline constexpr std::array<bool, field_count> is_synced_row = synced_flags(std::make_index_sequence<field_count>{});
inline constexpr std::size_t synced_count = std::ranges::count(is_synced_row, true);
using SyncedIndices = std::make_index_sequence<synced_count>;

// The rows of the synced fields, in the order of the list.
constexpr std::array<std::size_t, synced_count> find_synced_rows() {
  std::array<std::size_t, synced_count> rows{};
  std::size_t next = 0;
  for (std::size_t row = 0; row < field_count; ++row) {
    if (is_synced_row[row]) rows[next++] = row;
  }
  return rows;
}
inline constexpr std::array<std::size_t, synced_count> synced_rows = find_synced_rows();

// The same rows in the order of the members of Preferences.
template <std::size_t... K>
constexpr std::array<std::size_t, synced_count> order_synced_rows(std::index_sequence<K...>) {
  const auto order = json::declaration_order<Preferences>(std::get<synced_rows[K]>(fields).synced...);
  return {synced_rows[order[K]]...};
}
inline constexpr std::array<std::size_t, synced_count> synced_order = order_synced_rows(SyncedIndices{});

template <class Visit, std::size_t... K>
void visit_synced(Visit& visit, std::index_sequence<K...>) {
  (visit(std::get<synced_order[K]>(fields)), ...);
}

constexpr bool settings_covered() {
  return std::apply([](const auto&... field) { return json::names_every_member<Settings>(field.member...); },
                    fields);
}

constexpr bool rows_in_settings_order() {
  return std::apply(
      [](const auto&... field) {
        return std::ranges::is_sorted(json::declaration_order<Settings>(field.member...));
      },
      fields);
}

template <std::size_t... K>
constexpr bool preferences_covered(std::index_sequence<K...>) {
  return json::names_every_member<Preferences>(std::get<synced_rows[K]>(fields).synced...);
}

constexpr bool keys_unique() {
  auto keys = std::apply(
      [](const auto&... field) { return std::array<std::string_view, field_count>{field.key...}; }, fields);
  std::ranges::sort(keys);
  return std::ranges::adjacent_find(keys) == keys.end();
}

}  // namespace detail

static_assert(detail::settings_covered(), "every member of Settings has exactly one row");
static_assert(detail::rows_in_settings_order(),
              "the rows follow the order of the members of Settings, the order of its JSON members");
static_assert(detail::preferences_covered(detail::SyncedIndices{}),
              "every member of Preferences has exactly one synced row");
static_assert(detail::keys_unique(), "every JSON key is named once");

// Calls `visit` with each row, in the order of the list.
template <class Visit>
void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

// Calls `visit` with each synced row, in the order of the members of Preferences.
template <class Visit>
void for_each_synced_field(Visit&& visit) {
  detail::visit_synced(visit, detail::SyncedIndices{});
}

}  // namespace tv::settings
