#pragma once
// The secrets of a browser sign-in (PKCE, method S256).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv::auth {

// `bytes` random bytes from the system's secure generator, base64url
// without padding; none when the generator fails.
std::optional<std::string> random_token(std::size_t bytes);

// base64url (no padding) of the SHA-256 of the verifier's text: 43 characters.
std::string code_challenge(std::string_view verifier);

}  // namespace tv::auth
