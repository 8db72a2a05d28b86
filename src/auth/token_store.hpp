#pragma once
// Where the refresh token is kept: the system keychain (Secret Service).
// Calls may block (an unlock prompt): run them on the blocking pool.

#include <expected>
#include <optional>
#include <string>

namespace tv::auth {

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  // None when there is no entry; the keychain's error text on failure
  // ("keychain unavailable" when it cannot be opened).
  virtual std::expected<std::optional<std::string>, std::string> get() = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, std::string> set(const std::string& token) = 0;
  // Removes the entry; every failure, a missing entry included, is ignored.
  virtual void remove() = 0;
};

}  // namespace tv::auth
