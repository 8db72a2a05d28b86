#include "speech/mic/pulse/pulse_input.hpp"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <exception>
#include <thread>
#include <optional>
#include <string>
#include <utility>

namespace tv::speech::mic::pulse {
namespace {

struct MainloopDeleter {
  void operator()(pa_threaded_mainloop* m) const {
    pa_threaded_mainloop_stop(m);
    pa_threaded_mainloop_free(m);
  }
};
struct ContextDeleter {
  void operator()(pa_context* c) const {
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamDeleter {
  void operator()(pa_stream* s) const {
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};
struct OperationDeleter {
  void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

class Lock {
 public:
  explicit Lock(pa_threaded_mainloop* m) : m_(m) { pa_threaded_mainloop_lock(m_); }
  ~Lock() { pa_threaded_mainloop_unlock(m_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  pa_threaded_mainloop* m_;
};

OpenFailure failure(OpenFailure::Stage stage, int error) {
  return {stage, error == PA_ERR_ACCESS, pa_strerror(error)};
}

class PulseInput final : public InputStream {
 public:
  explicit PulseInput(StreamCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

  ~PulseInput() override {
    if (!mainloop_) return;
    // What the source captured up to now reaches us one fragment later: give
    // it that long, so the last words of a take are not lost.
    if (running_) std::this_thread::sleep_for(fragment_);
    {
      Lock lock(mainloop_.get());
      stream_.reset();
      context_.reset();
    }
    mainloop_.reset();  // joins the library's thread: no callback runs after this
  }

  std::optional<OpenFailure> open(const PulseOptions& options) {
    fragment_ = options.fragment;
    mainloop_.reset(pa_threaded_mainloop_new());
    if (!mainloop_) return failure(OpenFailure::Stage::no_device, PA_ERR_INTERNAL);
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(mainloop_.get()), options.application_name.c_str()));
    if (!context_) return failure(OpenFailure::Stage::no_device, PA_ERR_INTERNAL);
    pa_context_set_state_callback(context_.get(), &PulseInput::on_context_state, this);
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return failure(OpenFailure::Stage::no_device, pa_context_errno(context_.get()));
    }
    if (pa_threaded_mainloop_start(mainloop_.get()) < 0) {
      return failure(OpenFailure::Stage::no_device, PA_ERR_INTERNAL);
    }
    Lock lock(mainloop_.get());
    if (!wait_for_context()) {
      const int error = pa_context_errno(context_.get());
      // No reachable sound server means no input device; a refused one is
      // a permission question.
      if (error == PA_ERR_ACCESS) return failure(OpenFailure::Stage::configuration, error);
      return failure(OpenFailure::Stage::no_device, error);
    }
    auto source = default_source_name();
    if (!source || source->empty()) return OpenFailure{};
    if (auto bad = read_source_format(*source)) return bad;
    return connect_stream(*source, options);
  }

  uint32_t rate() const override { return spec_.rate; }

  bool start() override {
    Lock lock(mainloop_.get());
    if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return false;
    success_ = false;
    OperationPtr op(pa_stream_cork(stream_.get(), 0, &PulseInput::on_success, this));
    if (!op) return false;
    wait_for(op.get());
    return success_;
  }

 private:
  static void on_context_state(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseInput*>(self)->mainloop_.get(), 0);
  }

  static void on_success(pa_stream*, int ok, void* self) {
    auto* me = static_cast<PulseInput*>(self);
    me->success_ = ok != 0;
    pa_threaded_mainloop_signal(me->mainloop_.get(), 0);
  }

  static void on_stream_state(pa_stream* s, void* self) {
    auto* me = static_cast<PulseInput*>(self);
    if (me->running_ && pa_stream_get_state(s) == PA_STREAM_FAILED && me->callbacks_.error) {
      try {
        me->callbacks_.error(pa_strerror(pa_context_errno(me->context_.get())));
      } catch (...) {  // nothing may cross the library's callback
      }
    }
    pa_threaded_mainloop_signal(me->mainloop_.get(), 0);
  }

  static void on_read(pa_stream* s, size_t, void* self) {
    auto* me = static_cast<PulseInput*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
      if (data != nullptr) {
        try {
          me->callbacks_.data(std::span(static_cast<const float*>(data), bytes / sizeof(float)),
                              me->spec_.channels);
        } catch (...) {  // nothing may cross the library's callback
        }
      }
      pa_stream_drop(s);  // a hole (no data) is dropped too
    }
  }

  bool wait_for_context() {
    for (;;) {
      switch (pa_context_get_state(context_.get())) {
        case PA_CONTEXT_READY: return true;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: return false;
        default: pa_threaded_mainloop_wait(mainloop_.get());
      }
    }
  }

  void wait_for(pa_operation* op) {
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      pa_threaded_mainloop_wait(mainloop_.get());
    }
  }

  std::optional<std::string> default_source_name() {
    struct Reply {
      PulseInput* me;
      std::optional<std::string> name;
    } reply{this, std::nullopt};
    OperationPtr op(pa_context_get_server_info(
        context_.get(),
        [](pa_context*, const pa_server_info* info, void* r) {
          auto* reply = static_cast<Reply*>(r);
          if (info != nullptr && info->default_source_name != nullptr) {
            reply->name = info->default_source_name;
          }
          pa_threaded_mainloop_signal(reply->me->mainloop_.get(), 0);
        },
        &reply));
    if (!op) return std::nullopt;
    wait_for(op.get());
    return reply.name;
  }

  std::optional<OpenFailure> read_source_format(const std::string& source) {
    struct Reply {
      PulseInput* me;
      bool found = false;
    } reply{this};
    OperationPtr op(pa_context_get_source_info_by_name(
        context_.get(), source.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* r) {
          auto* reply = static_cast<Reply*>(r);
          if (eol == 0 && info != nullptr && !reply->found) {
            reply->found = true;
            reply->me->spec_.rate = info->sample_spec.rate;
            reply->me->spec_.channels = info->sample_spec.channels;
            reply->me->map_ = info->channel_map;
          }
          pa_threaded_mainloop_signal(reply->me->mainloop_.get(), 0);
        },
        &reply));
    if (!op) return failure(OpenFailure::Stage::configuration, pa_context_errno(context_.get()));
    wait_for(op.get());
    if (!reply.found) {
      return failure(OpenFailure::Stage::configuration, pa_context_errno(context_.get()));
    }
    spec_.format = PA_SAMPLE_FLOAT32NE;
    if (pa_sample_spec_valid(&spec_) == 0) {
      return OpenFailure{OpenFailure::Stage::configuration, false, "unsupported sample format"};
    }
    return std::nullopt;
  }

  std::optional<OpenFailure> connect_stream(const std::string& source, const PulseOptions& options) {
    stream_.reset(pa_stream_new(context_.get(), "dictation", &spec_, &map_));
    if (!stream_) return failure(OpenFailure::Stage::stream, pa_context_errno(context_.get()));
    pa_stream_set_state_callback(stream_.get(), &PulseInput::on_stream_state, this);
    pa_stream_set_read_callback(stream_.get(), &PulseInput::on_read, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(
        pa_usec_to_bytes(static_cast<pa_usec_t>(std::chrono::microseconds(options.fragment).count()), &spec_));
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_.get(), source.c_str(), &attr, flags) < 0) {
      return failure(OpenFailure::Stage::stream, pa_context_errno(context_.get()));
    }
    for (;;) {
      const auto state = pa_stream_get_state(stream_.get());
      if (state == PA_STREAM_READY) break;
      if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        return failure(OpenFailure::Stage::stream, pa_context_errno(context_.get()));
      }
      pa_threaded_mainloop_wait(mainloop_.get());
    }
    running_ = true;
    return std::nullopt;
  }

  StreamCallbacks callbacks_;
  std::unique_ptr<pa_threaded_mainloop, MainloopDeleter> mainloop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;
  std::unique_ptr<pa_stream, StreamDeleter> stream_;
  pa_sample_spec spec_{};
  pa_channel_map map_{};
  std::chrono::milliseconds fragment_{0};
  bool success_ = false;
  std::atomic<bool> running_{false};
};

}  // namespace

std::expected<std::unique_ptr<InputStream>, OpenFailure> open_default_input(StreamCallbacks callbacks,
                                                                            const PulseOptions& options) {
  try {
    auto input = std::make_unique<PulseInput>(std::move(callbacks));
    if (auto bad = input->open(options)) return std::unexpected(std::move(*bad));
    return input;
  } catch (const std::exception& e) {
    return std::unexpected(OpenFailure{OpenFailure::Stage::stream, false, e.what()});
  }
}

MicOpener default_mic(PulseOptions options) {
  return opener_for([options = std::move(options)](StreamCallbacks callbacks) {
    return open_default_input(std::move(callbacks), options);
  });
}

}  // namespace tv::speech::mic::pulse
