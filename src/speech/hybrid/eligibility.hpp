#pragma once
// Whether a dictation may try the streaming recogniser.

#include "runtime/clock.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tv::speech::hybrid {

// Used only when the account's list is empty; compared exactly.
inline constexpr std::array<std::string_view, 17> builtin_stream_languages{
    "mn-MN", "en-US", "en-GB", "en-AU", "en-IN", "ru-RU", "ja-JP", "ko-KR",      "kk-KZ",
    "de-DE", "fr-FR", "es-ES", "es-US", "pt-BR", "it-IT", "tr-TR", "cmn-Hans-CN"};

// The checks before the access token, in order: a stream URL, a status,
// signed in and online, the language admitted, enabled, no sticky refusal,
// no cool-down running.
bool stream_allowed(bool has_stream_url, const CloudSpeechRecord& record, std::string_view language,
                    runtime::Instant now);

}  // namespace tv::speech::hybrid
