#pragma once
// The usage figures of the Home tab.

#include "desktop/command_router.hpp"
#include "json/read.hpp"
#include "speech/hybrid/cloud_speech_state.hpp"
#include "state/local.hpp"
#include "usage/usage_log.hpp"
#include "desktop/required_parts.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace tv::commands {

// {"today", "recent", "cloudStt"} at the store's clock; the log's lock and
// the cloud state's lock are taken one after the other, never together.
json::Json usage_state(const usage::UsageLog& usage, const state::Local& local,
                       const speech::hybrid::CloudSpeechState& cloud, std::int32_t local_offset_minutes);

struct UsageParts {
  std::shared_ptr<const usage::UsageLog> usage;
  std::shared_ptr<const state::Local> local;
  std::shared_ptr<const speech::hybrid::CloudSpeechState> cloud;

  // Each member once, for the registration's check.
  auto members() const {
    return desktop::part_members<UsageParts>({{"usage", usage}, {"local", local}, {"cloud", cloud}});
  }
};

// usage_state.
std::expected<void, std::string> register_usage_commands(desktop::CommandRouter& router, UsageParts parts);

}  // namespace tv::commands
