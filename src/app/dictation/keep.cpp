/*
 * Records one finished dictation in sequence: the history row, the usage count and the analytics
 * event, then the notices to the pages, the sync and the analytics flush. A failed save or
 * queueing does not stop the later steps.
 */
#include "app/dictation/keep.hpp"

#include "config/events.hpp"
#include "db/error.hpp"
#include "telemetry/queue.hpp"
#include "usage/record.hpp"

namespace tv::app::dictation {
namespace {

// The analytics flush is woken early once a full batch is waiting.
constexpr std::size_t early_flush_rows = 50;

}  // namespace

runtime::Task<void> keep_dictation(const KeepParts& parts, history::NewDictation row, KeepWording wording,
                                   std::optional<speech::CloudFailure> fallback) {
  state::Local& local = *parts.local;
  // Read once, so the save and the sync wake below agree even if the account changes during an
  // await.
  const bool cloud_history = auth::cloud_history_on(parts.auth());
  // Copied out here because the row is moved into save_dictation.
  const std::string engine = row.stt_engine;
  const auto words = static_cast<std::uint64_t>(row.word_count);
  const auto duration_ms = static_cast<std::uint64_t>(row.audio_duration_ms);

  auto saved = co_await history::save_dictation(local.db, std::move(row), cloud_history, local.clock->now_ms());
  if (!saved) wording.logger.error(wording.save_failed, log::err(db::error_text(saved.error())));

  usage::record_dictation(parts.executor, *parts.usage, local.db, *local.clock, words, duration_ms);
  parts.events->emit(config::events::usage_changed, nullptr);

  std::optional<std::string_view> fallback_text;
  if (fallback) fallback_text = speech::cloud_failure_text(*fallback);
  auto queued = co_await telemetry::queue_transcription_event(
      local.db, local.clock,
      {.mode = wording.mode, .words = words, .speech_ms = duration_ms, .engine = engine, .fallback = fallback_text});
  if (!queued && wording.queue_failed) {
    wording.logger.error(*wording.queue_failed, log::err(db::error_text(queued.error())));
  }

  // Sent after the save has ended, so pages that reload on it can find the new row; it goes out
  // after a failed save as well.
  parts.events->emit(config::events::history_changed, nullptr);
  if (cloud_history) parts.sync->wake.notify();

  auto pending = co_await telemetry::load_telemetry_batch(local.db);
  // A batch of 49 rows wakes nothing, one of 50 wakes the flush; a failed load just skips the
  // wake.
  if (pending && pending->size() >= early_flush_rows) parts.telemetry_wake->notify();
}

}  // namespace tv::app::dictation
