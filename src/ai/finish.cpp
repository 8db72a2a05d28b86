#include "ai/finish.hpp"

#include "db/error.hpp"
#include "history/save.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "settings/store.hpp"

namespace tv::ai {
namespace {

const log::Target logger{"taviren_voice_lib::commands::ai"};

runtime::Task<injector::InjectOutcome> inject(const FinishPorts& ports, std::string text) {
  const bool type_directly = ports.local->settings.get().inject_method == settings::InjectMethod::Type;
  auto work = [injector = ports.injector, text = std::move(text), type_directly] {
    return injector->inject(text, type_directly);
  };
  try {
    co_return co_await runtime::run_blocking(*ports.blocking, std::move(work));
  } catch (const std::exception&) {
    co_return injector::InjectOutcome::blocked;
  }
}

// The remembered operation, saved under the writers' lock so that a
// settings change meanwhile is neither lost nor reverted.
runtime::Task<void> remember_operation(const FinishPorts& ports, std::string operation) {
  auto& local = *ports.local;
  runtime::AsyncMutex::Guard writing = co_await local.settings_writer.lock();
  const settings::Settings previous = local.settings.get();
  settings::Settings next = previous;
  next.last_ai_operation = std::move(operation);
  std::expected<void, db::DbError> saved = co_await settings::save_settings(local.db, next);
  if (!saved) logger.debug("could not save the remembered operation", log::err(db::db_error_text(saved.error())));
  local.settings.set(next);
  writing.unlock();
  ports.send_preferences(remote::preferences_patch(next, previous));
}

}  // namespace

runtime::Task<void> ai_finish(std::shared_ptr<PanelState> panel, FinishPorts ports, PanelChoice choice) {
  BusyHold busy = ports.hold_busy();
  std::optional<PanelSession> taken = panel->take();
  if (!taken) co_return;
  const PanelSession session = std::move(*taken);
  history::AiOutcome outcome = ai_outcome(session, choice);
  std::optional<std::string> text = text_to_insert(session, choice);
  std::optional<std::string> operation = outcome.operation;

  ports.hide_panel();
  ports.hide_app();
  ports.return_focus();

  if (text) {
    co_await runtime::sleep(ports.durations.before_insert);
    injector::InjectOutcome injected = co_await inject(ports, std::move(*text));
    if (auto code = injector::inject_outcome_code(injected)) {
      ports.overlay_error(std::move(code));
      co_await runtime::sleep(ports.durations.error_shown);
      ports.overlay_error(std::nullopt);
    }
  }

  auto& local = *ports.local;
  const bool cloud_history = auth::cloud_history_on(ports.auth());
  const std::string engine(speech::engine_name_text(session.engine));
  history::NewDictation dictation{.original_text = session.original,
                                  .stt_engine = engine,
                                  .language = session.language,
                                  .ai = std::move(outcome),
                                  .word_count = static_cast<std::int64_t>(session.words),
                                  .audio_duration_ms = static_cast<std::int64_t>(session.duration_ms)};
  const std::int64_t now_ms = local.clock->now_ms();
  auto save = history::save_dictation(local.db, std::move(dictation), cloud_history, now_ms);
  std::expected<std::string, db::DbError> saved = co_await std::move(save);
  if (!saved) logger.error("could not save the AI dictation", log::err(db::db_error_text(saved.error())));

  ports.count_dictation(session.words, session.duration_ms);
  ports.events->emit("usage://changed", nullptr);

  std::optional<std::string_view> fallback;
  if (session.fallback) fallback = speech::cloud_failure_text(*session.fallback);
  telemetry::TranscriptionProps props{.mode = "AI",
                                      .words = session.words,
                                      .speech_ms = session.duration_ms,
                                      .engine = engine,
                                      .fallback = fallback};
  co_await ports.queue_transcription(props);

  ports.events->emit("history://changed", nullptr);
  if (cloud_history) local.sync_wake.notify();

  if (operation) co_await remember_operation(ports, std::move(*operation));
}

}  // namespace tv::ai
