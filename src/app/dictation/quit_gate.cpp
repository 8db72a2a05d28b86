#include "app/dictation/quit_gate.hpp"

#include "log/log.hpp"
#include "session/step.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <string_view>

namespace tv::app::dictation {
namespace {

// Set-up's name for the dictation's lines, which filter directives already
// written for it select.
const log::Target logger{"taviren_voice_lib::startup::dictation"};

// The part of the dictation a quit now would leave undone; none when
// nothing is. A finished dictation's bookkeeping writes its history row.
std::optional<std::string_view> undone_stage(const session::DictationProgress& progress, bool bookkeeping) {
  if (progress.stage != session::DictationStage::none) return session::dictation_stage_name(progress.stage);
  if (bookkeeping) return "history";
  return std::nullopt;
}

// Until the session has nothing of a dictation left and its bookkeeping is
// done. The session takes a finished dictation's hold before it reports the
// change, so the hold is seen here.
runtime::Task<void> until_finished(runtime::WatchReceiver<session::DictationProgress> progress,
                                   std::shared_ptr<FinishingWork> work) {
  while (progress.get().stage != session::DictationStage::none) {
    const bool changed = co_await progress.changed();
    if (!changed) break;
  }
  co_await work->until_idle();
}

}  // namespace

QuitGate::QuitGate(QuitParts parts) : shared_(std::make_shared<Shared>(std::move(parts))) {}

void QuitGate::quit() {
  Shared& shared = *shared_;
  if (shared.asked.exchange(true)) return end(shared, "quit");
  const session::DictationProgress progress = shared.parts.session.progress.get();
  const std::optional<std::string_view> stage = undone_stage(progress, shared.parts.work->busy());
  if (!stage || progress.ai) return end(shared, "quit");
  logger.info("quitting once the dictation under way is done", log::kv("stage", *stage),
              log::kv("limit_ms", shared.parts.limit.count()));
  (void)shared.parts.session.sender.send(session::SessionMsg{session::SessionInput{session::input::Quit{}}});
  runtime::spawn(shared.parts.executor, end_when_finished(shared_), "quit");
}

void QuitGate::end(Shared& shared, std::string_view ended_by) {
  if (shared.ended.exchange(true)) return;
  const session::DictationProgress progress = shared.parts.session.progress.get();
  if (auto stage = undone_stage(progress, shared.parts.work->busy())) {
    logger.warn("quit before the dictation under way was done; its unfinished part is dropped",
                log::kv("stage", *stage), log::kv("ai", progress.ai), log::kv("ended_by", ended_by));
  }
  shared.parts.exit();
}

runtime::Task<void> QuitGate::end_when_finished(std::shared_ptr<Shared> shared) {
  using namespace boost::asio::experimental::awaitable_operators;
  (void)co_await (until_finished(shared->parts.session.progress, shared->parts.work) ||
                  shared->parts.sleep(shared->parts.limit));
  end(*shared, "limit");
}

}  // namespace tv::app::dictation
