#pragma once
// "remote_config" and "remote_strings": what the pages read of the remote
// configuration.

#include "desktop/command_router.hpp"
#include "json/read.hpp"
#include "remote/state.hpp"
#include "desktop/required_parts.hpp"

#include <expected>
#include <memory>
#include <string>

namespace tv::commands::remote {

// The configuration in force, as the pages get it (without the recogniser's settings).
json::Json remote_config(const tv::remote::RemoteState& state);
// The cached strings' messages, or null; their revision is not part of it.
json::Json remote_strings(const tv::remote::RemoteState& state);

struct RemoteParts {
  std::shared_ptr<const tv::remote::RemoteState> state;

  // Each member once, for the registration's check.
  auto members() const { return desktop::part_members<RemoteParts>({{"state", state}}); }
};

// remote_config, remote_strings.
std::expected<void, std::string> register_remote_commands(desktop::CommandRouter& router, RemoteParts parts);

}  // namespace tv::commands::remote
