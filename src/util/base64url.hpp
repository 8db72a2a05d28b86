#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tv::util {

// URL-safe Base64 ("-" and "_") without "=" padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);
std::string base64url_encode(std::string_view bytes);

}  // namespace tv::util
