#pragma once
// An input stream that plays prepared audio instead of a device: arrays or a
// WAV file, in chunks at a chosen pace.

#include "speech/mic/input_stream.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tv::speech::mic {

struct FakeAudio {
  std::vector<float> interleaved{};
  uint32_t channels = 1;
  uint32_t rate = 48000;
};

struct FakeScript {
  FakeAudio audio{};
  std::size_t chunk_frames = 960;           // 20 ms at 48 kHz
  std::chrono::milliseconds interval{0};    // pause between chunks
  std::optional<OpenFailure> open_failure;  // opening fails with this
  bool start_fails = false;
};

// Every stream it opens plays `script` once from the start, then stays quiet.
StreamOpener fake_stream_opener(FakeScript script);

// 16-bit PCM or 32-bit float WAV.
std::expected<FakeAudio, std::string> read_wav(const std::filesystem::path& path);

}  // namespace tv::speech::mic
