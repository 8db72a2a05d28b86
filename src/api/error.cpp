#include "api/error.hpp"

#include <fmt/format.h>

namespace tv::api {

std::string error_text(const ApiError& error) {
  if (error.kind == ApiError::Kind::Unreachable) return "the API could not be reached";
  return fmt::format("API error {}: {}", error.status, error.code);
}

}  // namespace tv::api
