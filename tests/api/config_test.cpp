// Where the service is: the environment's bases, trimmed, and the refusal
// of plain-http API bases outside the loopback hosts.
#include "api/config.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

using tv::api::resolve_api_config;

TEST(ApiConfig, BasesFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string api_base;
    std::string web_base;
    bool refused;
  };
  const Case cases[] = {
      {{}, "https://api.example", "https://example", false},
      {{{"TAVIREN_API_URL", "https://other.example///"}}, "https://other.example", "https://example", false},
      {{{"TAVIREN_API_URL", "/"}}, "", "https://example", false},
      {{{"TAVIREN_API_URL", ""}}, "", "https://example", false},
      {{{"TAVIREN_API_URL", "https://x.example/\xFF"}}, "https://api.example", "https://example", false},
      {{{"TAVIREN_WEB_URL", "http://127.0.0.1:9000//"}}, "https://api.example", "http://127.0.0.1:9000", false},
      {{{"TAVIREN_WEB_URL", "\xC0\xAF"}}, "https://api.example", "https://example", false},
      // Plain http only to the loopback hosts.
      {{{"TAVIREN_API_URL", "http://localhost:8787/"}}, "http://localhost:8787", "https://example", false},
      {{{"TAVIREN_API_URL", "http://127.0.0.1:8787"}}, "http://127.0.0.1:8787", "https://example", false},
      {{{"TAVIREN_API_URL", "http://[::1]:8787"}}, "http://[::1]:8787", "https://example", false},
      {{{"TAVIREN_API_URL", "HTTP://LOCALHOST"}}, "HTTP://LOCALHOST", "https://example", false},
      {{{"TAVIREN_API_URL", "http://api.example"}}, "", "https://example", true},
      {{{"TAVIREN_API_URL", "http://127.0.0.2"}}, "", "https://example", true},
      {{{"TAVIREN_API_URL", "http://localhost.evil.example"}}, "", "https://example", true},
      {{{"TAVIREN_API_URL", "HTTP://api.example/"}}, "", "https://example", true},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      return found == c.env.end() ? std::nullopt : std::optional(found->second);
    };
    auto resolved = resolve_api_config(env, "https://api.example/", "https://example");
    SCOPED_TRACE(testing::PrintToString(c.env));
    EXPECT_EQ(resolved.config.api_base, c.api_base);
    EXPECT_EQ(resolved.config.web_base, c.web_base);
    EXPECT_EQ(resolved.config.version, "0.3.1");
    EXPECT_EQ(resolved.refused_insecure_api_base.has_value(), c.refused);
    if (c.refused) {
      EXPECT_EQ(*resolved.refused_insecure_api_base, "TAVIREN_API_URL");
    }
  }
}

TEST(ApiConfig, AnInsecureBuiltInBaseIsRefusedToo) {
  auto resolved = resolve_api_config([](const char*) { return std::nullopt; }, "http://api.example", "https://w");
  EXPECT_EQ(resolved.config.api_base, "");
  EXPECT_EQ(resolved.refused_insecure_api_base, std::optional<std::string>("the built-in API base"));
}

}  // namespace
