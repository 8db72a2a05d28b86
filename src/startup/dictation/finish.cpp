#include "startup/dictation/finish.hpp"

#include "db/error.hpp"
#include "history/save.hpp"
#include "log/log.hpp"
#include "telemetry/queue.hpp"
#include "usage/record.hpp"

namespace tv::startup::dictation {
namespace {

const log::Target logger{"taviren_voice_lib::startup::dictation"};

// The analytics flush is woken early once a full batch is waiting.
constexpr std::size_t early_flush_rows = 50;

}  // namespace

runtime::Task<void> finish_dictation(const FinishPorts& ports, session::DictationDone done) {
  auto local = ports.local();
  if (!local) co_return;
  auto hold = ports.work->hold();
  const bool cloud_history = auth::cloud_history_on(ports.auth());
  const std::string engine(speech::engine_name_text(done.engine));

  history::NewDictation row{
      .original_text = done.text,
      .stt_engine = engine,
      .language = done.language,
      .word_count = static_cast<std::int64_t>(done.words),
      .audio_duration_ms = static_cast<std::int64_t>(done.duration_ms),
  };
  auto saved = co_await history::save_dictation(local->db, std::move(row), cloud_history, local->clock->now_ms());
  if (!saved) logger.error("could not save the dictation", log::err(db::db_error_text(saved.error())));

  usage::record_dictation(ports.executor, *local->usage, local->db, *local->clock, done.words, done.duration_ms);
  ports.events->emit("usage://changed", nullptr);

  std::optional<std::string_view> fallback;
  if (done.fallback) fallback = speech::cloud_failure_text(*done.fallback);
  auto queued = co_await telemetry::queue_transcription_event(
      local->db, local->clock,
      {.mode = "FREE", .words = done.words, .speech_ms = done.duration_ms, .engine = engine, .fallback = fallback});
  if (!queued) logger.error("could not queue usage", log::err(db::db_error_text(queued.error())));

  ports.events->emit("history://changed", nullptr);
  if (cloud_history) local->sync_wake.notify();

  auto pending = co_await telemetry::load_telemetry_batch(local->db);
  if (pending && pending->size() >= early_flush_rows) local->telemetry_wake.notify();
}

std::function<void(session::DictationDone)> hand_over(runtime::UnboundedSender<QueuedDictation> sender,
                                                      std::shared_ptr<FinishingWork> work) {
  return [sender = std::move(sender), work = std::move(work)](session::DictationDone done) {
    (void)sender.send(QueuedDictation{std::move(done), work->hold()});
  };
}

runtime::Task<void> finish_dictations(FinishPorts ports, runtime::Receiver<QueuedDictation> receiver) {
  while (auto queued = co_await receiver.recv()) {
    co_await finish_dictation(ports, std::move(queued->done));
  }
}

}  // namespace tv::startup::dictation
