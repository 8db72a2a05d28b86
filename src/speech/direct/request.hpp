#pragma once
// One request to the one-shot recogniser: its URL, body and content type,
// and the reading of its reply.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::speech::direct {

inline constexpr std::string_view content_type = "audio/l16; rate=16000";

// The endpoint with output, lang, client, pFilter and key appended to its
// query, in that order; none when the endpoint is not a valid URL.
std::optional<std::string> request_url(std::string_view endpoint, std::string_view language,
                                       std::string_view client, std::string_view key);

// application/x-www-form-urlencoded form of one name or value.
std::string form_encode(std::string_view text);

// The samples as consecutive 16-bit little-endian values.
std::string request_body(std::span<const int16_t> samples);

// The last non-empty first-alternative transcript of the reply, trimmed;
// empty when there is none. Lines that are not JSON are skipped.
std::string parse_transcript(std::string_view body);

}  // namespace tv::speech::direct
