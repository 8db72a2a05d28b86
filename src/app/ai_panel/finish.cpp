#include "app/ai_panel/finish.hpp"

#include "injector/inject_job.hpp"
#include "log/log.hpp"
#include "runtime/time.hpp"
#include "state/settings_update.hpp"

namespace tv::app::ai_panel {
namespace {

// The "ai_finish" command's name for its lines, which filter directives
// already written for it select.
const log::Target logger{"taviren_voice_lib::commands::ai"};

// A failed analytics event is not worth a line here: the dictation is kept.
constexpr dictation::KeepWording wording{
    .mode = "AI", .logger = logger, .save_failed = "could not save the AI dictation", .queue_failed = std::nullopt};

runtime::Task<injector::InjectOutcome> inject(const PanelFinishParts& parts, std::string text) {
  const bool type_directly = parts.local->settings.get().inject_method == settings::InjectMethod::Type;
  co_return co_await injector::inject_on_pool(*parts.blocking, parts.injector, std::move(text), type_directly);
}

// The remembered operation stays for the run even when it cannot be stored.
runtime::Task<void> remember_operation(const PanelFinishParts& parts, std::string operation) {
  state::SettingsUpdate update{
      .change = [&operation](const settings::Settings& current) -> std::optional<settings::Settings> {
        settings::Settings next = current;
        next.last_ai_operation = std::move(operation);
        return next;
      },
      .after_set =
          [&parts](const state::SettingsChange& change) {
            parts.send_preferences(remote::preferences_patch(change.next, change.previous));
          },
      .set_when_unsaved = true,
  };
  auto updated = co_await state::update_settings(*parts.local, std::move(update));
  if (!updated) logger.debug("could not save the remembered operation", log::err(updated.error()));
}

}  // namespace

runtime::Task<void> ai_finish(std::shared_ptr<ai::PanelState> panel, PanelFinishParts parts,
                              ai::PanelChoice choice) {
  BusyHold busy = parts.hold_busy();
  std::optional<ai::PanelSession> taken = panel->take();
  if (!taken) co_return;
  const ai::PanelSession session = std::move(*taken);
  history::AiOutcome outcome = ai::ai_outcome(session, choice);
  std::optional<std::string> text = ai::text_to_insert(session, choice);
  std::optional<std::string> operation = outcome.operation;

  parts.hide_panel();
  parts.hide_app();
  parts.return_focus();

  if (text) {
    co_await runtime::sleep(parts.durations.before_insert);
    injector::InjectOutcome injected = co_await inject(parts, std::move(*text));
    if (auto code = injector::inject_outcome_code(injected)) {
      parts.overlay_error(std::move(code));
      co_await runtime::sleep(parts.durations.error_shown);
      parts.overlay_error(std::nullopt);
    }
  }

  history::NewDictation dictation{.original_text = session.original,
                                  .stt_engine = std::string(speech::engine_name_text(session.engine)),
                                  .language = session.language,
                                  .ai = std::move(outcome),
                                  .word_count = static_cast<std::int64_t>(session.words),
                                  .audio_duration_ms = static_cast<std::int64_t>(session.duration_ms)};
  co_await parts.keep_dictation(std::move(dictation), wording, session.fallback);

  if (operation) co_await remember_operation(parts, std::move(*operation));
}

}  // namespace tv::app::ai_panel
