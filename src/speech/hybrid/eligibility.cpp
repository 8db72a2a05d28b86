#include "speech/hybrid/eligibility.hpp"

#include <algorithm>

namespace tv::speech::hybrid {

bool stream_allowed(bool has_stream_url, const CloudSpeechRecord& record, std::string_view language,
                    runtime::Instant now) {
  if (!has_stream_url || !record.status || !record.signed_in_online) return false;
  const auto& languages = record.status->languages;
  const bool admitted = languages.empty() ? std::ranges::find(builtin_stream_languages, language) !=
                                                builtin_stream_languages.end()
                                          : std::ranges::find(languages, language) != languages.end();
  if (!admitted || !record.status->enabled || record.sticky_reason) return false;
  return !record.cooldown_until || now >= *record.cooldown_until;
}

}  // namespace tv::speech::hybrid
