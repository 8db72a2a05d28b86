#include "app/dictation/finish.hpp"

namespace tv::app::dictation {

runtime::Task<void> finish_dictation(const FinishPorts& ports, session::DictationDone done) {
  auto hold = ports.work->hold();
  history::NewDictation row{
      .original_text = std::move(done.text),
      .stt_engine = std::string(speech::engine_name_text(done.engine)),
      .language = std::move(done.language),
      .word_count = static_cast<std::int64_t>(done.words),
      .audio_duration_ms = static_cast<std::int64_t>(done.duration_ms),
  };
  co_await keep_dictation(ports.keep, std::move(row), "FREE", done.fallback);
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

}  // namespace tv::app::dictation
