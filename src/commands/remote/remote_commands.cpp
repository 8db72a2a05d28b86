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

void register_remote_commands(desktop::CommandRouter& router) {
  desktop::bind_now(router, "remote_config", {"remote"}, remote_config);
  desktop::bind_now(router, "remote_strings", {"remote"}, remote_strings);
}

}  // namespace tv::commands::remote
