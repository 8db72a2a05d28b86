/*
 * Maps the stored settings to a session configuration by value, so a later settings change needs a
 * new call to show up. A tail below the cap passes unchanged; a longer one becomes the cap.
 */
#include "app/dictation/session_config.hpp"

#include "settings/speech_language.hpp"

#include <algorithm>

namespace tv::app::dictation {

using settings::Activation;
using settings::InjectMethod;

session::SessionConfig session_config_from_settings(const settings::Settings& s) {
  return session::SessionConfig{
      .language = settings::speech_language(s.language),
      .tail_ms = std::min(s.tail_ms, settings::max_tail_ms),
      .capitalize_first = s.capitalize_first,
      .trailing_period = s.trailing_period,
      .toggle = s.activation == Activation::Toggle,
      .type_directly = s.inject_method == InjectMethod::Type,
  };
}

}  // namespace tv::app::dictation
