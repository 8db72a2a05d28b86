// The refresh token in a real Secret Service.
#include "auth/secret/secret_token_store.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

// A service name of its own per run, so runs never see each other's items.
std::string unique_service() {
  std::random_device random;
  return "mn.taviren.voice.test." + std::to_string(random()) + std::to_string(random());
}

// The stored token; a failed read fails the test.
std::optional<std::string> stored(tv::auth::SecretTokenStore& store) {
  auto got = store.get();
  EXPECT_TRUE(got.has_value()) << got.error();
  return got.value_or(std::nullopt);
}

using Token = std::optional<std::string>;

TEST(SecretTokenStore, StoresReplacesAndRemovesTheEntry) {
  tv::auth::SecretTokenStore store(unique_service());
  ASSERT_EQ(stored(store), Token()) << "no entry yet";

  ASSERT_TRUE(store.set("rt_first").has_value());
  EXPECT_EQ(stored(store), Token("rt_first"));
  ASSERT_TRUE(store.set("rt_second").has_value());
  EXPECT_EQ(stored(store), Token("rt_second")) << "one entry, replaced";

  store.remove();
  EXPECT_EQ(stored(store), Token());
  store.remove();  // nothing to remove: ignored
  EXPECT_EQ(stored(store), Token());
}

TEST(SecretTokenStore, EntriesOfOtherServicesAreSeparate) {
  tv::auth::SecretTokenStore one(unique_service());
  tv::auth::SecretTokenStore other(unique_service());
  ASSERT_TRUE(one.set("rt_one").has_value());
  EXPECT_EQ(stored(other), Token());
  other.remove();
  EXPECT_EQ(stored(one), Token("rt_one"));
  one.remove();
}

TEST(SecretTokenStore, KeepsTokensAsTheyAre) {
  tv::auth::SecretTokenStore store(unique_service());
  const std::string token = "rt_" + std::string(2000, 'x') + "-_.~Ж";
  ASSERT_TRUE(store.set(token).has_value());
  EXPECT_EQ(stored(store), Token(token));
  store.remove();
}

}  // namespace
