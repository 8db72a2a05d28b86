#pragma once
// The default PulseAudio source at its native rate and channel count, as
// float32, with small fragments so audio arrives steadily and little is
// left behind in the server when the take stops.

#include "speech/mic/capture.hpp"
#include "speech/mic/input_stream.hpp"

#include <chrono>
#include <expected>
#include <memory>

namespace tv::speech::mic::pulse {

struct PulseOptions {
  std::chrono::milliseconds fragment{20};
  std::string application_name = "Taviren Voice";
};

std::expected<std::unique_ptr<InputStream>, OpenFailure> open_default_input(StreamCallbacks callbacks,
                                                                            const PulseOptions& options = {});

// The microphone of the desktop: captures from the default source.
MicOpener default_mic(PulseOptions options = {});

}  // namespace tv::speech::mic::pulse
