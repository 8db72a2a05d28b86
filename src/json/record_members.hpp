#pragma once
// What the compiler can tell about a record's members, for a table that lists
// them once to drive a record's reader and writer: how many members the record
// has (so a member without its row does not build) and the order it declares
// them in (the order of the JSON members it is written with).

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <utility>

namespace tv::json {
namespace detail {

// Converts to any member's type, to try how many initialisers a record takes.
struct AnyMember {
  template <class T>
  operator T() const;  // only named where nothing is evaluated
};

template <class Record, class... Members>
consteval std::size_t count_members() {
  if constexpr (requires { Record{std::declval<Members>()..., AnyMember{}}; }) {
    return count_members<Record, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

}  // namespace detail

// The number of members of `Record`, an aggregate without base classes whose
// members are not aggregates themselves (the braces of such a member may be
// left out, so its own members would count).
template <class Record>
consteval std::size_t member_count() {
  return detail::count_members<Record>();
}

// For member pointers of `Record` (of any types): the indices of `members`
// sorted by the order `Record` declares them in. Members of one access level
// lie at increasing addresses in declaration order, which the comparison of
// their addresses in one record reads.
template <class Record, class... Members>
constexpr std::array<std::size_t, sizeof...(Members)> declaration_order(Members... members) {
  Record record{};  // not const: g++ 12 refuses a const std::string member here
  const std::array<const void*, sizeof...(Members)> addresses{static_cast<const void*>(&(record.*members))...};
  std::array<std::size_t, sizeof...(Members)> order{};
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return addresses[a] < addresses[b]; });
  return order;
}

// Whether `members` name each member of `Record` exactly once.
template <class Record, class... Members>
constexpr bool names_every_member(Members... members) {
  Record record{};  // not const: g++ 12 refuses a const std::string member here
  std::array<const void*, sizeof...(Members)> addresses{static_cast<const void*>(&(record.*members))...};
  std::sort(addresses.begin(), addresses.end(), [](const void* a, const void* b) { return a < b; });
  return sizeof...(Members) == member_count<Record>() &&
         std::adjacent_find(addresses.begin(), addresses.end()) == addresses.end();
}

}  // namespace tv::json
