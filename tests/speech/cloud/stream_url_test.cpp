#include "speech/cloud/stream_url.hpp"

#include <gtest/gtest.h>

namespace tv::speech::cloud {
namespace {

TEST(CloudStreamUrl, OnlyTheServiceHostOrThisMachineGetTheStream) {
  constexpr std::string_view service = "api.example.mn";
  struct Case {
    const char* base;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"https://api.example.mn", "wss://api.example.mn/v1/speech/stream"},
      {"https://api.example.mn/", "wss://api.example.mn/v1/speech/stream"},
      {"https://API.Example.MN//", "wss://api.example.mn/v1/speech/stream"},
      {"HTTPS://api.example.mn:443", "wss://api.example.mn/v1/speech/stream"},
      {"https://api.example.mn:8443", std::nullopt},
      {"https://api.example.mn/v2", std::nullopt},
      {"https://api.example.mn/?x=1", std::nullopt},
      {"https://api.example.mn/#top", std::nullopt},
      {"https://user:secret@api.example.mn", std::nullopt},
      {"http://api.example.mn", std::nullopt},
      {"http://localhost:8787/", "ws://localhost:8787/v1/speech/stream"},
      {"http://127.0.0.1:9000", "ws://127.0.0.1:9000/v1/speech/stream"},
      {"http://127.0.0.1:80", "ws://127.0.0.1/v1/speech/stream"},
      {"http://[::1]", "ws://[::1]/v1/speech/stream"},
      {"https://localhost", "wss://localhost/v1/speech/stream"},
      {"https://localhost:443/", "wss://localhost/v1/speech/stream"},
      {"http://localhost/api", std::nullopt},
      {"http://example.org", std::nullopt},
      {"https://example.org", std::nullopt},
      {"https://api.example.mn.evil.org", std::nullopt},
      {"ftp://localhost", std::nullopt},
      {"not a url", std::nullopt},
      {"", std::nullopt},
      {"file:///tmp", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(cloud_stream_url(c.base, service), c.url);
  }
}

TEST(CloudStreamUrl, WithoutABuiltInHostOnlyThisMachineQualifies) {
  EXPECT_EQ(cloud_stream_url("https://api.example.mn", ""), std::nullopt);
  EXPECT_EQ(cloud_stream_url("http://localhost", ""), "ws://localhost/v1/speech/stream");
}

}  // namespace
}  // namespace tv::speech::cloud
