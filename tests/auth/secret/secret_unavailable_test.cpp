// No Secret Service on the bus: every call fails with the fixed text, and
// the token is kept nowhere else.
#include "auth/secret/secret_token_store.hpp"

#include <gtest/gtest.h>

namespace {

TEST(SecretTokenStoreUnavailable, ReportsKeychainUnavailable) {
  tv::auth::SecretTokenStore store("mn.taviren.voice.test.unavailable");
  auto got = store.get();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "keychain unavailable");
  auto set = store.set("rt_secret");
  ASSERT_FALSE(set.has_value());
  EXPECT_EQ(set.error(), "keychain unavailable");
  store.remove();  // ignored
  EXPECT_EQ(store.get().error(), "keychain unavailable");
}

}  // namespace
