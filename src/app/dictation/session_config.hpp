#pragma once
// The dictation session's configuration as the settings give it.
#include "session/config.hpp"
#include "settings/settings.hpp"

namespace tv::app::dictation {

// The language through speech_language, the tail capped at the largest tail
// a dictation keeps (settings::max_tail_ms, the schema's limit), the two text
// flags, `toggle` for activation "toggle", `type_directly` for inject method
// "type".
session::SessionConfig session_config_from_settings(const settings::Settings& settings);

}  // namespace tv::app::dictation
