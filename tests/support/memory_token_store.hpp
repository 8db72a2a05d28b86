/*
 * Keeps one optional token and one optional failure text behind a mutex, so the code under test
 * and the test itself may use the store from different threads.
 */
#pragma once
// A token store in memory, for tests.

#include "auth/token_store.hpp"

#include <mutex>
#include <optional>
#include <string>

namespace tv::auth {

// `fail_with` makes get and set fail with that text.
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
  // Works even while a failure is set: get and set then report the failure, yet the token is gone.
  void remove() override {
    std::lock_guard lock(mutex_);
    token_.reset();
  }

  // Reads past a set failure, so a test can check that a failed set left the old token.
  std::optional<std::string> token() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  // std::nullopt ends the failure, and get answers with the kept token again.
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
