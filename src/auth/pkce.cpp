/*
 * Makes the random strings and the SHA-256 challenge of a browser sign-in, both as base64url text
 * that fits into an address unescaped.
 */
#include "auth/pkce.hpp"

#include "util/base64url.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

namespace tv::auth {

std::optional<std::string> random_token(std::size_t bytes) {
  std::vector<std::uint8_t> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1) return std::nullopt;
  return util::base64url_encode(buffer);
}

std::string code_challenge(std::string_view verifier) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  // Hashes the verifier's characters as they stand, not the bytes they encode.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return util::base64url_encode(std::span<const std::uint8_t>(digest, sizeof digest));
}

}  // namespace tv::auth
