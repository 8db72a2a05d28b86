#pragma once
// One take from the default input device. A thread of its own, "mic-capture",
// owns the stream; the audio library's callbacks turn each buffer into mono
// samples, keep the level and mark that audio has arrived, which the engines poll.

#include "runtime/oneshot.hpp"
#include "runtime/task.hpp"
#include "speech/level_report.hpp"
#include "speech/mic/input_stream.hpp"
#include "speech/session_event.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace tv::speech::mic {

struct CaptureShared {
  std::mutex mutex;
  std::vector<float> samples;  // mono, at the device rate; guarded by `mutex`
  std::atomic<float> level{0.0F};
  std::atomic<uint32_t> sample_rate{0};
  std::atomic<bool> audio_arrived{false};

  // One mono buffer from the callback: level, flag, then the samples.
  void push_samples(std::span<const float> mono);
  // The flag, then the level it covers.
  MicReading reading() const;
};

struct Take {
  std::vector<float> samples;
  uint32_t rate = 16000;
};

class CaptureThread;

class MicCapture {
 public:
  MicCapture(std::unique_ptr<CaptureThread> thread, runtime::OneshotReceiver<uint32_t> stopped,
             std::shared_ptr<CaptureShared> shared);
  MicCapture(MicCapture&&) noexcept;
  MicCapture& operator=(MicCapture&&) noexcept;
  // Dropping a capture without stopping it also ends it and joins its thread.
  ~MicCapture();

  CaptureShared& shared() const { return *shared_; }

  // Ends the capture and returns every sample with the device rate (16000
  // when the capture thread went without telling it).
  runtime::Task<Take> stop() &&;

 private:
  static runtime::Task<Take> stop_owned(MicCapture capture);

  std::unique_ptr<CaptureThread> thread_;
  runtime::OneshotReceiver<uint32_t> stopped_;
  std::shared_ptr<CaptureShared> shared_;
};

using MicResult = std::expected<MicCapture, SpeechErrorKind>;

// Opens the input through `opener` on a new capture thread and returns once
// the stream runs.
runtime::Task<MicResult> start(StreamOpener opener);

// How engines and commands open the microphone: the system's default input,
// or a fake in tests.
using MicOpener = std::function<runtime::Task<MicResult>()>;

MicOpener opener_for(StreamOpener opener);

// The error kind of a failed open.
SpeechErrorKind classify_mic_error(const OpenFailure& failure);

}  // namespace tv::speech::mic
