#pragma once
// What decides whether a dictation may use the streaming recogniser: the
// account's streaming status and the stream's health record.

#include "api/records.hpp"
#include "runtime/clock.hpp"
#include "speech/session_event.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

namespace tv::speech::hybrid {

struct CloudSpeechRecord {
  std::optional<api::CloudSttStatus> status{};  // the account's cloudStt
  bool signed_in_online = false;
  uint32_t failures = 0;  // consecutive transport failures
  std::optional<runtime::Instant> cooldown_until{};
  // A refusal ("disabled") that keeps the stream off until the user is next
  // seen signed in and online.
  std::optional<CloudFailure> sticky_reason{};
};

// Shared; the mutex is held only to read or write the record, never across
// a wait.
struct CloudSpeechState {
  mutable std::mutex mutex;
  CloudSpeechRecord record;

  CloudSpeechRecord snapshot() const {
    std::lock_guard lock(mutex);
    return record;
  }
};

}  // namespace tv::speech::hybrid
