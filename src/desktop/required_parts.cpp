#include "desktop/required_parts.hpp"

#include <fmt/format.h>

namespace tv::desktop {

std::expected<void, std::string> require_parts(std::string_view area, std::span<const PartMember> members) {
  for (const PartMember& member : members) {
    if (member.need == Need::required && !member.present)
      return std::unexpected(fmt::format("the {} commands are missing their part `{}`", area, member.name));
  }
  return {};
}

}  // namespace tv::desktop
