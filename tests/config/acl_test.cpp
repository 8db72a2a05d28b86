#include "config/acl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tv::config {
namespace {

const std::set<std::string_view> panel_commands{"ai_finish", "ai_generate", "ai_operations", "ai_panel_state",
                                                "remote_strings"};
const std::set<std::string_view> overlay_commands{"remote_strings", "shortcuts_get"};

// The main window may call every command; the panel and the pill only theirs.
// (Every granted command having a handler is the dispatch test's.)
TEST(Acl, EveryWindowAgainstEveryCommand) {
  const auto& commands = app_commands();
  for (const auto* granted : {&panel_commands, &overlay_commands}) {
    for (auto command : *granted) {
      EXPECT_NE(std::ranges::find(commands, command), commands.end()) << command << " is no command";
    }
  }
  for (auto command : app_commands()) {
    for (std::string_view window : {"main", "ai-panel", "overlay"}) {
      bool expected = window == "main" || (window == "ai-panel" && panel_commands.contains(command)) ||
                      (window == "overlay" && overlay_commands.contains(command));
      auto result = check_command(command, {window, "app://localhost"});
      EXPECT_EQ(result.has_value(), expected) << window << " " << command;
      if (!expected) {
        EXPECT_EQ(result.error(), "Command " + std::string(command) + " not allowed by ACL");
      }
    }
  }
}

TEST(Acl, FrameworkCommandsTheyUseAreOpenToEveryWindow) {
  for (auto command : {desktop::cmd_listen, desktop::cmd_unlisten, desktop::cmd_app_version}) {
    for (std::string_view window : {"main", "ai-panel", "overlay"}) {
      EXPECT_TRUE(check_command(command, {window, "app://localhost"})) << window << " " << command;
    }
  }
}

struct Refusal {
  std::string command;
  std::string window;
  std::string origin;
};

class AclRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(AclRefusal, IsRefusedWithTheCommandNamed) {
  const auto& c = GetParam();
  auto result = check_command(c.command, {c.window, c.origin});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Command " + c.command + " not allowed by ACL");
}

INSTANTIATE_TEST_SUITE_P(Cases, AclRefusal,
                         testing::Values(Refusal{"autostart|enable", "main", "app://localhost"},
                                         Refusal{"deep-link|get_current", "main", "app://localhost"},
                                         Refusal{"opener|open_url", "main", "app://localhost"},
                                         Refusal{"updater|check", "main", "app://localhost"},
                                         Refusal{"window|hide", "main", "app://localhost"},
                                         Refusal{"settings_gett", "main", "app://localhost"},
                                         Refusal{"SETTINGS_GET", "main", "app://localhost"},
                                         Refusal{"", "main", "app://localhost"},
                                         Refusal{"settings_get", "main", "https://example.com"},
                                         Refusal{"remote_strings", "overlay", "http://localhost"},
                                         Refusal{"event|listen", "main", "https://example.com"},
                                         Refusal{"settings_get", "Main", "app://localhost"},
                                         Refusal{"remote_strings", "other", "app://localhost"},
                                         Refusal{"app|version", "", "app://localhost"}));

}  // namespace
}  // namespace tv::config
