#pragma once
// The wire format of the streaming recogniser: the client's messages, the
// reading of the service's messages and the framing of the audio.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tv::speech::cloud {

inline constexpr std::size_t frame_samples = 3200;  // 200 ms at 16 kHz
inline constexpr std::string_view stop_message = R"({"type":"stop"})";
inline constexpr std::string_view cancel_message = R"({"type":"cancel"})";

struct ServerReady {};
struct ServerPartial {
  std::string text;
};
struct ServerFinal {
  std::string text;
};
struct ServerEnd {};
struct ServerError {
  std::string code;
};
using ServerMessage = std::variant<ServerReady, ServerPartial, ServerFinal, ServerEnd, ServerError>;

// {"language":…,"sampleRate":16000,"type":"start"}, compact.
std::string start_message(std::string_view language);

// One text frame as a service message; none when it is not one (not a JSON
// object, unknown or missing type, a required member missing or not a
// string, type/text/code given twice, anything but white space after it).
std::optional<ServerMessage> read_server_message(std::string_view frame);

// The chunk as 16-bit little-endian bytes cut into frames of at most 3200
// samples; no frame for an empty chunk.
std::vector<std::string> audio_frames(std::span<const int16_t> chunk);

}  // namespace tv::speech::cloud
