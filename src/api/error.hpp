#pragma once
// The error of one call of the service's API.

#include <cstdint>
#include <string>

namespace tv::api {

struct ApiError {
  enum class Kind {
    Unreachable,  // no reply, a 5xx, or a 2xx that cannot be read
    Status,       // any other reply outside 2xx
  };
  Kind kind = Kind::Unreachable;
  std::uint16_t status = 0;  // Status only
  std::string code;          // Status only: the service's error code
  // Unreachable only: the reply passed the client's size limit, so asking
  // for less may succeed where asking again would not.
  bool too_large = false;

  static ApiError unreachable() { return {}; }
  static ApiError reply_too_large() {
    ApiError error;
    error.too_large = true;
    return error;
  }
  static ApiError with_status(std::uint16_t status, std::string code) {
    return {Kind::Status, status, std::move(code)};
  }
  bool is_status(std::uint16_t s) const { return kind == Kind::Status && status == s; }

  bool operator==(const ApiError&) const = default;
};

// "the API could not be reached" or "API error {status}: {code}".
std::string error_text(const ApiError& error);

}  // namespace tv::api
