#include "api/error.hpp"

#include <fmt/format.h>

namespace tv::api {

std::string ApiError::text() const {
  if (kind == Kind::Unreachable) return "the API could not be reached";
  return fmt::format("API error {}: {}", status, code);
}

}  // namespace tv::api
