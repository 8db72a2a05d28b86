#include "commands/remote/remote_commands.hpp"

#include "desktop/command_binder.hpp"

namespace tv::commands::remote {

json::Json remote_config(const tv::remote::RemoteState& state) {
  return tv::remote::remote_config_page_json(tv::remote::remote_config_snapshot(state));
}

json::Json remote_strings(const tv::remote::RemoteState& state) {
  std::optional<tv::remote::StringsCache> strings = tv::remote::remote_strings_snapshot(state);
  if (!strings) return nullptr;
  return std::move(strings->messages);
}

std::expected<void, std::string> register_remote_commands(desktop::CommandRouter& router, RemoteParts parts) {
  if (auto required = desktop::require_parts("remote", parts.members()); !required) return required;
  desktop::bind_now(router, "remote_config", [state = parts.state] { return remote_config(*state); });
  desktop::bind_now(router, "remote_strings", [state = parts.state] { return remote_strings(*state); });
  return {};
}

}  // namespace tv::commands::remote
