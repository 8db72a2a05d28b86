#pragma once
// The recogniser settings the service's remote configuration may replace, and
// the checks an override must pass before it is used.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::speech::direct {

// The `speech` member of the remote configuration; every field optional.
struct SpeechOverrides {
  std::optional<std::string> endpoint = std::nullopt;
  std::optional<std::string> key = std::nullopt;
  std::optional<std::string> client = std::nullopt;
  std::optional<uint64_t> requestTimeoutMs = std::nullopt;
  std::optional<uint32_t> emptyRetries = std::nullopt;
  std::optional<uint64_t> retryPauseMs = std::nullopt;

  bool operator==(const SpeechOverrides&) const = default;
};

// The part of the recogniser configuration that overrides can change.
struct RecognizerSettings {
  std::string endpoint{};
  std::string key{};
  std::string client{};
  std::chrono::milliseconds request_timeout{25000};
  std::chrono::milliseconds retry_pause{1200};
  uint32_t empty_retries = 1;
  bool key_from_env = false;
};

// An https URL on `fixed_host` with no credentials, port, query or fragment.
// A port written out that is the scheme's default counts as none.
bool endpoint_override_ok(std::string_view endpoint, std::string_view fixed_host);
bool key_override_ok(std::string_view key);
bool client_override_ok(std::string_view client);

// Applies each field that passes its check; the others keep the configured
// value, silently. The fixed host is the host of the configured endpoint.
void apply_overrides(RecognizerSettings& settings, const SpeechOverrides& overrides);

// The host of an endpoint URL, lower-cased; empty when it does not parse.
std::string endpoint_host(std::string_view endpoint);

}  // namespace tv::speech::direct
