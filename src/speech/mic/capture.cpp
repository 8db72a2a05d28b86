#include "speech/mic/capture.hpp"

#include "log/log.hpp"
#include "speech/mic/audio_math.hpp"

#include <condition_variable>
#include <exception>
#include <thread>

#include <pthread.h>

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

// The capture thread with its stop signal. Its end raises the signal and
// joins the thread, which then only has the stream to release.
class CaptureThread {
 public:
  CaptureThread() = default;
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;
  ~CaptureThread() {
    signal_.raise();
    if (thread_.joinable()) thread_.join();
  }

  StopSignal& signal() { return signal_; }
  // Throws std::system_error when no thread can be started.
  template <class Body>
  void run(Body body) {
    thread_ = std::thread([body = std::move(body)]() mutable {
      pthread_setname_np(pthread_self(), "mic-capture");
      body();
    });
  }

 private:
  StopSignal signal_;
  std::thread thread_;
};

namespace {

void run_capture(const StreamOpener& opener, const std::shared_ptr<CaptureShared>& shared, StopSignal& stop,
                 runtime::OneshotSender<Started>& started, runtime::OneshotSender<uint32_t>& stopped) {
  StreamCallbacks callbacks{
      .data = [shared](std::span<const float> interleaved,
                       uint32_t channels) { shared->push_samples(downmix_to_mono(interleaved, channels)); },
      .error = [](std::string_view error) { logger.warn("microphone stream error", tv::log::err(error)); }};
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
  return failure.access_denied ? SpeechErrorKind::mic_permission_missing : SpeechErrorKind::audio_capture;
}

MicCapture::MicCapture(std::unique_ptr<CaptureThread> thread, runtime::OneshotReceiver<uint32_t> stopped,
                       std::shared_ptr<CaptureShared> shared)
    : thread_(std::move(thread)), stopped_(std::move(stopped)), shared_(std::move(shared)) {}

MicCapture::MicCapture(MicCapture&&) noexcept = default;
MicCapture& MicCapture::operator=(MicCapture&&) noexcept = default;
MicCapture::~MicCapture() = default;

runtime::Task<Take> MicCapture::stop() && { return stop_owned(std::move(*this)); }

runtime::Task<Take> MicCapture::stop_owned(MicCapture capture) {
  capture.thread_->signal().raise();
  const auto rate = co_await capture.stopped_.recv();
  capture.thread_.reset();
  Take take{.samples = {}, .rate = rate.value_or(16000)};
  std::lock_guard lock(capture.shared_->mutex);
  take.samples.swap(capture.shared_->samples);
  co_return take;
}

runtime::Task<MicResult> start(StreamOpener opener) {
  auto shared = std::make_shared<CaptureShared>();
  auto thread = std::make_unique<CaptureThread>();
  auto [started_tx, started_rx] = runtime::oneshot<Started>();
  auto [stopped_tx, stopped_rx] = runtime::oneshot<uint32_t>();
  try {
    // The signal lives as long as the thread: its owner joins before it goes.
    thread->run([opener = std::move(opener), shared, &signal = thread->signal(), started = std::move(started_tx),
                 stopped = std::move(stopped_tx)]() mutable {
      try {
        run_capture(opener, shared, signal, started, stopped);
      } catch (const std::exception& e) {
        logger.warn("could not open the microphone", tv::log::err(e.what()));
      } catch (...) {
      }
    });
  } catch (const std::system_error&) {
    co_return std::unexpected(SpeechErrorKind::audio_capture);
  }
  auto started = co_await started_rx.recv();
  if (!started) co_return std::unexpected(SpeechErrorKind::audio_capture);
  if (!*started) co_return std::unexpected(started->error());
  shared->sample_rate.store(**started);
  co_return MicCapture(std::move(thread), std::move(stopped_rx), std::move(shared));
}

MicOpener opener_for(StreamOpener opener) {
  return [opener = std::move(opener)]() { return start(opener); };
}

}  // namespace tv::speech::mic
