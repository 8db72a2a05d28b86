#pragma once
// The audio library as a capture thread drives it: open the default input,
// start it, and release it by destroying it. Implemented over PulseAudio and
// by an in-memory player for tests.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tv::speech::mic {

// Run on the audio library's own thread; never throw.
struct StreamCallbacks {
  // Interleaved float frames of `channels` samples each.
  std::function<void(std::span<const float> interleaved, uint32_t channels)> data;
  // A running stream failed; the capture goes on with what it has.
  std::function<void(std::string_view error)> error;
};

class InputStream {
 public:
  virtual ~InputStream() = default;  // no callback runs after destruction
  virtual uint32_t rate() const = 0;
  // Begins delivering audio; false when the stream cannot be started.
  virtual bool start() = 0;
};

// Why no stream could be opened.
struct OpenFailure {
  enum class Stage {
    no_device,      // no default input: reported without a log line
    configuration,  // the device's format cannot be read
    stream,         // the stream cannot be built
  };
  Stage stage = Stage::no_device;
  bool access_denied = false;
  std::string message;  // the library's error text
};

// Opens the input whose audio goes to `callbacks`.
using StreamOpener =
    std::function<std::expected<std::unique_ptr<InputStream>, OpenFailure>(StreamCallbacks callbacks)>;

}  // namespace tv::speech::mic
