#pragma once
// A command area refuses to register without one of its parts, so that a
// missing part ends set-up instead of failing a page's call later.
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tv::desktop {

// One part of an area by name: there when its pointer or function is set.
struct RequiredPart {
  template <class Part>
  RequiredPart(std::string_view name, const Part& part) : name(name), present(static_cast<bool>(part)) {}
  std::string_view name;
  bool present;
};

// The error names the area and its first part that is not there.
std::expected<void, std::string> require_parts(std::string_view area, std::initializer_list<RequiredPart> parts);

}  // namespace tv::desktop
