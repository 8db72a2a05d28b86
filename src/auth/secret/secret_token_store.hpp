#pragma once
// The refresh token in the Secret Service (libsecret): one item whose
// attributes are service = the application identifier and account =
// "refresh-token". Without a Secret Service every call fails with
// "keychain unavailable"; the token is never kept anywhere else.

#include "auth/token_store.hpp"

#include <string>

namespace tv::auth {

class SecretTokenStore final : public TokenStore {
 public:
  // Make it on the main thread before other threads touch libgcrypt (set-up).
  explicit SecretTokenStore(std::string service);

  std::expected<std::optional<std::string>, std::string> get() override;
  std::expected<void, std::string> set(const std::string& token) override;
  void remove() override;

 private:
  std::string service_;
};

}  // namespace tv::auth
