/*
 * Carries finished dictations from the session to their bookkeeping over a channel. The callback
 * from hand_over queues each one with a hold, and finish_dictations awaits finish_dictation for
 * one before it receives the next, which keeps their order.
 */
#include "app/dictation/finish.hpp"

#include "log/log.hpp"

namespace tv::app::dictation {
namespace {

// Set-up's name for the dictation's lines, which filter directives already
// written for it select.
const log::Target logger{"taviren_voice_lib::startup::dictation"};

constexpr KeepWording wording{.mode = "FREE",
                              .logger = logger,
                              .save_failed = "could not save the dictation",
                              .queue_failed = "could not queue usage"};

}  // namespace

runtime::Task<void> finish_dictation(const DictationFinishParts& parts, session::DictationDone done) {
  // Makes a direct call count as busy too; for a queued dictation, whose own hold is still alive,
  // the count is 2 meanwhile.
  auto hold = parts.work->hold();
  history::NewDictation row{
      .original_text = std::move(done.text),
      .stt_engine = std::string(speech::engine_name_text(done.engine)),
      .language = std::move(done.language),
      .word_count = static_cast<std::int64_t>(done.words),
      .audio_duration_ms = static_cast<std::int64_t>(done.duration_ms),
  };
  co_await keep_dictation(parts.keep, std::move(row), wording, done.fallback);
}

std::function<void(session::DictationDone)> hand_over(runtime::UnboundedSender<QueuedDictation> sender,
                                                      std::shared_ptr<FinishingWork> work) {
  // The hold is taken while the message is built, before send, so busy() is already true when the
  // finish task can first see the dictation.
  return [sender = std::move(sender), work = std::move(work)](session::DictationDone done) {
    (void)sender.send(QueuedDictation{std::move(done), work->hold()});
  };
}

runtime::Task<void> finish_dictations(DictationFinishParts parts, runtime::Receiver<QueuedDictation> receiver) {
  // The parts live in this coroutine's frame, so the references passed down stay valid across the
  // awaits.
  while (auto queued = co_await receiver.recv()) {
    co_await finish_dictation(parts, std::move(queued->done));
  }
}

}  // namespace tv::app::dictation
