#pragma once
// Whether the service's streaming recogniser may be used at all, and where:
// only the built-in service host or this machine may receive the user's voice
// as a stream.
#include <optional>
#include <string>
#include <string_view>

namespace tv::speech::cloud {

// The stream's URL for an API base ("https://api.example.mn" gives
// "wss://api.example.mn/v1/speech/stream"), or none when the base is not
// one of ours. `builtin_host` is the host of the built-in API base: there
// only https without an explicit port qualifies; loopback hosts
// ("localhost", "127.0.0.1", "[::1]") also over http, port kept.
std::optional<std::string> cloud_stream_url(std::string_view api_base, std::string_view builtin_host);

// The host of the built-in API base, lower-cased; empty when it has none.
std::string builtin_api_host();

}  // namespace tv::speech::cloud
