#include "support/fake_mic_input.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tv::speech::mic {
namespace {

class FakeInput final : public InputStream {
 public:
  FakeInput(FakeScript script, StreamCallbacks callbacks)
      : script_(std::move(script)), callbacks_(std::move(callbacks)) {}

  ~FakeInput() override {
    if (player_.joinable()) {
      player_.request_stop();
      wake_.notify_all();
      player_.join();
    }
  }

  uint32_t rate() const override { return script_.audio.rate; }

  bool start() override {
    if (script_.start_fails) return false;
    player_ = std::jthread([this](std::stop_token stop) { play(stop); });
    return true;
  }

 private:
  void play(const std::stop_token& stop) {
    const auto& audio = script_.audio;
    const std::size_t channels = std::max<uint32_t>(audio.channels, 1);
    const std::size_t step = std::max<std::size_t>(script_.chunk_frames, 1) * channels;
    for (std::size_t at = 0; at < audio.interleaved.size() && !stop.stop_requested(); at += step) {
      const std::size_t n = std::min(step, audio.interleaved.size() - at);
      callbacks_.data(std::span(audio.interleaved).subspan(at, n), audio.channels);
      if (script_.interval.count() > 0) {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, stop, script_.interval, [] { return false; });
      }
    }
  }

  FakeScript script_;
  StreamCallbacks callbacks_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread player_;
};

template <class T>
T read_le(const std::vector<char>& bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

}  // namespace

StreamOpener fake_stream_opener(FakeScript script) {
  return [script = std::move(script)](
             StreamCallbacks callbacks) -> std::expected<std::unique_ptr<InputStream>, OpenFailure> {
    if (script.open_failure) return std::unexpected(*script.open_failure);
    return std::make_unique<FakeInput>(script, std::move(callbacks));
  };
}

std::expected<FakeAudio, std::string> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected("not a WAV file");
  }
  uint16_t format = 0;
  uint16_t bits = 0;
  FakeAudio audio;
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const auto size = read_le<uint32_t>(bytes, at + 4);
    const std::size_t body = at + 8;
    // Streaming writers leave the data size at its maximum: take what is there.
    const std::size_t length = std::min<std::size_t>(size, bytes.size() - body);
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && length >= 16) {
      format = read_le<uint16_t>(bytes, body);
      audio.channels = read_le<uint16_t>(bytes, body + 2);
      audio.rate = read_le<uint32_t>(bytes, body + 4);
      bits = read_le<uint16_t>(bytes, body + 14);
      have_format = true;
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0 && have_format) {
      if (format == 1 && bits == 16) {
        for (std::size_t k = 0; k + 2 <= length; k += 2) {
          audio.interleaved.push_back(static_cast<float>(read_le<int16_t>(bytes, body + k)) / 32768.0F);
        }
      } else if (format == 3 && bits == 32) {
        for (std::size_t k = 0; k + 4 <= length; k += 4) {
          audio.interleaved.push_back(read_le<float>(bytes, body + k));
        }
      } else {
        return std::unexpected("unsupported WAV sample format");
      }
      return audio;
    }
    at = body + length + (length & 1U);
  }
  return std::unexpected("WAV file without audio");
}

}  // namespace tv::speech::mic
