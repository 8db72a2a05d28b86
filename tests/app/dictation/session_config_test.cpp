/*
 * Checks how stored settings become a session's configuration: the tail is capped at 2000 ms, the
 * language is trimmed or, when invalid, replaced by mn-MN, and activation and injection become
 * flags.
 */
#include "app/dictation/session_config.hpp"

#include <gtest/gtest.h>

namespace tv::app::dictation {
namespace {

TEST(SessionConfigFromSettings, CapsTheTailAndValidatesTheLanguage) {
  settings::Settings stored;
  EXPECT_FALSE(session_config_from_settings(stored).trailing_period);
  EXPECT_TRUE(session_config_from_settings(stored).capitalize_first);

  stored.tail_ms = 5000;
  stored.language = "not a language";
  stored.activation = settings::Activation::Toggle;
  stored.inject_method = settings::InjectMethod::Type;
  auto config = session_config_from_settings(stored);
  EXPECT_EQ(config.tail_ms, 2000u);
  EXPECT_EQ(config.language, "mn-MN");
  EXPECT_TRUE(config.toggle);
  EXPECT_TRUE(config.type_directly);

  // One below the cap passes unchanged, and the spaces around a valid language do not make it
  // invalid.
  stored.tail_ms = 1999;
  stored.language = " en-US ";
  config = session_config_from_settings(stored);
  EXPECT_EQ(config.tail_ms, 1999u);
  EXPECT_EQ(config.language, "en-US");
}

}  // namespace
}  // namespace tv::app::dictation
