#pragma once
// A command area refuses to register without one of its parts, so that a
// missing part ends set-up instead of failing a page's call later. Each
// area's parts struct names its members once, in its `members()`, which the
// compiler holds to the struct's own members: one added to the struct and not
// to the list fails the build, so no part goes unchecked.
#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace tv::desktop {

// Whether a member may be empty (a platform without the feature).
enum class Need { required, optional };

// One member of an area's parts by name: there when its pointer or function
// is set.
struct PartMember {
  template <class Part>
  PartMember(std::string_view name, const Part& part, Need need = Need::required)
      : name(name), present(static_cast<bool>(part)), need(need) {}
  std::string_view name;
  bool present;
  Need need;
};

namespace detail {

// Converts to any member's type; only ever named in unevaluated braces.
struct AnyMember {
  template <class T>
  operator T() const;
};

// How many members `Aggregate` has: the most initialisers its braces take.
template <class Aggregate, class... Members>
consteval std::size_t member_count() {
  if constexpr (requires { Aggregate{Members{}..., AnyMember{}}; }) {
    return member_count<Aggregate, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

}  // namespace detail

// The list a parts struct's `members()` returns: each of its members once.
template <class Parts, std::size_t N>
std::array<PartMember, N> part_members(const PartMember (&members)[N]) {
  static_assert(std::is_aggregate_v<Parts>);
  static_assert(detail::member_count<Parts>() == N, "members() must list every member of the parts struct once");
  return std::to_array(members);
}

// The error names the area and its first required part that is not there.
std::expected<void, std::string> require_parts(std::string_view area, std::span<const PartMember> members);

}  // namespace tv::desktop
