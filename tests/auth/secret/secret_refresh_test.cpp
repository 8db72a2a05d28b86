// AuthManager with its refresh token in a real Secret Service, against the
// dev service: the keychain is read and written on the blocking pool while
// the tasks run.
#include "auth/refresh_loop.hpp"
#include "auth/secret/secret_token_store.hpp"
#include "support/auth_harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

std::string unique_service() {
  std::random_device random;
  return "mn.taviren.voice.test." + std::to_string(random()) + std::to_string(random());
}

struct KeychainHarness {
  std::shared_ptr<tv::auth::SecretTokenStore> store = std::make_shared<tv::auth::SecretTokenStore>(unique_service());
  tv::test::AuthHarness h{std::nullopt, store};

  ~KeychainHarness() { store->remove(); }

  std::string stored_session() {
    auto session = h.service.control("POST", "/account/session", nlohmann::json::object());
    std::string refresh = session.at("refreshToken").get<std::string>();
    EXPECT_TRUE(store->set(refresh).has_value());
    return refresh;
  }
};

TEST(KeychainRefresh, RestoresTheSignInAndKeepsTheRotatedToken) {
  KeychainHarness k;
  const std::string first = k.stored_session();
  k.h.run(k.h.manager->refresh_tokens());
  EXPECT_TRUE(tv::auth::is_signed_in_online(k.h.manager->auth_snapshot()));
  auto stored = k.store->get();
  ASSERT_TRUE(stored.has_value()) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_NE(**stored, first) << "the service rotates the refresh token";

  // Refreshed again with the rotated token; then a 401 deletes the entry.
  k.h.run(k.h.manager->refresh_tokens());
  EXPECT_TRUE(tv::auth::is_signed_in_online(k.h.manager->auth_snapshot()));
  k.h.service.script({{"path", "/v1/auth/refresh"}, {"status", 401}, {"json", {{"error", {{"code", "INVALID"}}}}}});
  k.h.run(k.h.manager->refresh_tokens());
  EXPECT_TRUE(std::holds_alternative<tv::auth::SignedOut>(k.h.manager->auth_snapshot()));
  stored = k.store->get();
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_FALSE(stored->has_value());
}

// Keychain calls of several tasks run on several blocking threads at once.
TEST(KeychainRefresh, ConcurrentKeychainCallsFromTheBlockingPool) {
  KeychainHarness k;
  k.stored_session();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        if (t % 2 == 0) {
          if (!k.store->get()) ++failures;
        } else {
          k.h.run(k.h.manager->refresh_tokens());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(tv::auth::is_signed_in_online(k.h.manager->auth_snapshot()));
}

// The program's refresh loop on the real keychain: it restores the sign-in,
// then waits; the runtime stops and goes while it waits.
TEST(KeychainRefresh, TheLoopRestoresTheSignInAndStopsWithTheRuntime) {
  auto k = std::make_unique<KeychainHarness>();
  k->stored_session();
  auto follower = k->h.manager->subscribe();
  tv::auth::spawn_token_refresh_loop(k->h.manager);
  EXPECT_EQ(k->h.run(follower.changed()), true);
  EXPECT_TRUE(tv::auth::is_signed_in_online(k->h.manager->auth_snapshot()));
  auto store = k->store;
  k.reset();
  store->remove();
}

}  // namespace
