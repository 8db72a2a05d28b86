#include "speech/mic/capture.hpp"

#include "log/log.hpp"
#include "speech/mic/audio_math.hpp"

#include <condition_variable>
#include <exception>
#include <thread>

namespace tv::speech::mic {
namespace {

const tv::log::Target logger{"taviren_voice_lib::speech::mic"};

using Started = std::expected<uint32_t, SpeechErrorKind>;

}  // namespace

// What the capture thread blocks on until the take ends.
class StopSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool raised_ = false;
};

namespace {

void run_capture(const StreamOpener& opener, const std::shared_ptr<CaptureShared>& shared,
                 StopSignal& stop, runtime::OneshotSender<Started>& started,
                 runtime::OneshotSender<uint32_t>& stopped) {
  StreamCallbacks callbacks{
      .data =
          [shared](std::span<const float> interleaved, uint32_t channels) {
            shared->push_samples(downmix_to_mono(interleaved, channels));
          },
      .error = [](std::string_view error) {
        logger.warn("microphone stream error", tv::log::err(error));
      }};
  auto stream = opener(std::move(callbacks));
  if (!stream) {
    const auto& failure = stream.error();
    if (failure.stage == OpenFailure::Stage::configuration) {
      logger.warn("no usable microphone configuration", tv::log::err(failure.message));
    } else if (failure.stage == OpenFailure::Stage::stream) {
      logger.warn("could not open the microphone", tv::log::err(failure.message));
    }
    started.send(std::unexpected(classify_mic_error(failure)));
    return;
  }
  if (!(*stream)->start()) {
    started.send(std::unexpected(SpeechErrorKind::audio_capture));
    return;
  }
  const uint32_t rate = (*stream)->rate();
  started.send(rate);
  stop.wait();
  stream->reset();  // no callback runs after this
  stopped.send(rate);
}

// Ends the capture thread unless a MicCapture took over the signal.
class StopOnExit {
 public:
  explicit StopOnExit(std::shared_ptr<StopSignal> stop) : stop_(std::move(stop)) {}
  ~StopOnExit() {
    if (stop_) stop_->raise();
  }
  std::shared_ptr<StopSignal> release() { return std::move(stop_); }
  std::shared_ptr<StopSignal> signal() const { return stop_; }

 private:
  std::shared_ptr<StopSignal> stop_;
};

}  // namespace

void CaptureShared::push_samples(std::span<const float> mono) {
  if (mono.empty()) return;
  level.store(rms_level(mono), std::memory_order_relaxed);
  audio_arrived.store(true, std::memory_order_release);
  std::lock_guard lock(mutex);
  samples.insert(samples.end(), mono.begin(), mono.end());
}

MicReading CaptureShared::reading() const {
  const bool arrived = audio_arrived.load(std::memory_order_acquire);
  return {.audio_arrived = arrived, .level = level.load(std::memory_order_relaxed)};
}

SpeechErrorKind classify_mic_error(const OpenFailure& failure) {
  return failure.access_denied ? SpeechErrorKind::mic_permission_missing
                               : SpeechErrorKind::audio_capture;
}

MicCapture::MicCapture(std::shared_ptr<StopSignal> stop, runtime::OneshotReceiver<uint32_t> stopped,
                       std::shared_ptr<CaptureShared> shared)
    : stop_(std::move(stop)), stopped_(std::move(stopped)), shared_(std::move(shared)) {}

MicCapture& MicCapture::operator=(MicCapture&& other) noexcept {
  if (this != &other) {
    if (stop_) stop_->raise();
    stop_ = std::move(other.stop_);
    stopped_ = std::move(other.stopped_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

MicCapture::~MicCapture() {
  if (stop_) stop_->raise();
}

runtime::Task<Take> MicCapture::stop() && { return stop_owned(std::move(*this)); }

runtime::Task<Take> MicCapture::stop_owned(MicCapture capture) {
  capture.stop_->raise();
  capture.stop_.reset();
  const auto rate = co_await capture.stopped_.recv();
  Take take{.samples = {}, .rate = rate.value_or(16000)};
  std::lock_guard lock(capture.shared_->mutex);
  take.samples.swap(capture.shared_->samples);
  co_return take;
}

runtime::Task<MicResult> start(StreamOpener opener) {
  auto shared = std::make_shared<CaptureShared>();
  StopOnExit stop(std::make_shared<StopSignal>());
  auto [started_tx, started_rx] = runtime::oneshot<Started>();
  auto [stopped_tx, stopped_rx] = runtime::oneshot<uint32_t>();
  try {
    std::thread([opener = std::move(opener), shared, signal = stop.signal(),
                 started = std::move(started_tx), stopped = std::move(stopped_tx)]() mutable {
      try {
        run_capture(opener, shared, *signal, started, stopped);
      } catch (const std::exception& e) {
        logger.warn("could not open the microphone", tv::log::err(e.what()));
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    co_return std::unexpected(SpeechErrorKind::audio_capture);
  }
  auto started = co_await started_rx.recv();
  if (!started) co_return std::unexpected(SpeechErrorKind::audio_capture);
  if (!*started) co_return std::unexpected(started->error());
  shared->sample_rate.store(**started);
  co_return MicCapture(stop.release(), std::move(stopped_rx), std::move(shared));
}

MicOpener opener_for(StreamOpener opener) {
  return [opener = std::move(opener)]() { return start(opener); };
}

}  // namespace tv::speech::mic
