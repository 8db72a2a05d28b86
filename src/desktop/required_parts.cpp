#include "desktop/required_parts.hpp"

#include <fmt/format.h>

namespace tv::desktop {

std::expected<void, std::string> require_parts(std::string_view area, std::initializer_list<RequiredPart> parts) {
  for (const RequiredPart& part : parts) {
    if (!part.present)
      return std::unexpected(fmt::format("the {} commands are missing their part `{}`", area, part.name));
  }
  return {};
}

}  // namespace tv::desktop
