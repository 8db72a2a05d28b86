#pragma once
// The one list of the settings' fields, `fields` (settings/field_list.hpp,
// made from config/settings.json with the records), and its walks. A row names
// a member of Settings and its JSON key; a synced row also names the member of
// Preferences that carries it between machines and the rule a value from the
// service must pass. The record's writer and readers and the preferences'
// JSON, patch, merge and application are all made from this list. The
// compiler checks the list against both records (below).

#include "json/record_members.hpp"
#include "settings/field_list.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tv::settings {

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
