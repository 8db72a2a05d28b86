#pragma once
// Where the refresh token is kept: the system keychain (Secret Service), or
// memory in tests. Calls may block (an unlock prompt): run them on the
// blocking pool.

#include <expected>
#include <mutex>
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

// In memory, for tests; `fail_with` makes get and set fail with that text.
class MemoryTokenStore final : public TokenStore {
 public:
  explicit MemoryTokenStore(std::optional<std::string> token = std::nullopt) : token_(std::move(token)) {}

  std::expected<std::optional<std::string>, std::string> get() override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    return token_;
  }
  std::expected<void, std::string> set(const std::string& token) override {
    std::lock_guard lock(mutex_);
    if (failure_) return std::unexpected(*failure_);
    token_ = token;
    return {};
  }
  void remove() override {
    std::lock_guard lock(mutex_);
    token_.reset();
  }

  std::optional<std::string> token() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void fail_with(std::optional<std::string> failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<std::string> failure_;
};

}  // namespace tv::auth
