#include "lib/dispatch.hpp"

#include "lib/dispatch_areas.hpp"

#include <vector>

namespace tv {

using desktop::App;
using desktop::Invocation;
using desktop::Reply;

namespace {

enum class ArgKind { text, flag, object, i32 };
enum class RunOn { now, task };

struct ArgSpec {
  const char* key;
  ArgKind kind;
};

// A command whose subsystem is not in this build: the arguments are still
// read, so a malformed call is told what is wrong.
struct Pending {
  const char* name;
  RunOn run;
  std::vector<ArgSpec> args;
};

std::expected<void, std::string> read_args(const Invocation& inv, const std::vector<ArgSpec>& args) {
  for (const auto& arg : args) {
    std::expected<void, std::string> ok;
    auto check = [&](auto value) {
      if (!value) ok = std::unexpected(value.error());
    };
    switch (arg.kind) {
      case ArgKind::text: check(desktop::read_arg<std::string>(inv, arg.key)); break;
      case ArgKind::flag: check(desktop::read_arg<bool>(inv, arg.key)); break;
      case ArgKind::object: check(desktop::read_arg<json::Json>(inv, arg.key)); break;
      case ArgKind::i32: check(desktop::read_arg<std::int32_t>(inv, arg.key)); break;
    }
    if (!ok) return ok;
  }
  return {};
}

// Remote configuration, cloud history sync, usage and updates
// are not part of this build yet.
const std::vector<Pending>& pending_commands() {
  static const std::vector<Pending> commands = {
      {"cloud_history_set", RunOn::task, {{"on", ArgKind::flag}}},
      {"remote_config", RunOn::now, {}},
      {"remote_strings", RunOn::now, {}},
      {"sync_status", RunOn::now, {}},
      {"update_check", RunOn::task, {}},
      {"update_install", RunOn::task, {}},
      {"update_status", RunOn::now, {}},
      {"usage_state", RunOn::now, {{"localOffsetMinutes", ArgKind::i32}}},
  };
  return commands;
}

Reply not_available(const Invocation& inv, const std::vector<ArgSpec>& args) {
  if (auto ok = read_args(inv, args); !ok) return std::unexpected(ok.error());
  return std::unexpected(std::string("not available"));
}

}  // namespace

desktop::CommandRouter make_command_router(CommandPorts ports) {
  desktop::CommandRouter router;
  for (const auto& pending : pending_commands()) {
    const auto* args = &pending.args;
    if (pending.run == RunOn::now) {
      router.now(pending.name, [args](App&, const Invocation& inv) { return not_available(inv, *args); });
    } else {
      router.task(pending.name, [args](std::shared_ptr<App>, Invocation inv) -> boost::asio::awaitable<Reply> {
        co_return not_available(inv, *args);
      });
    }
  }
  auto shared = std::make_shared<const CommandPorts>(std::move(ports));
  commands::system::register_system_commands(router, shared->system);
  dispatch::add_store_commands(router, shared);
  dispatch::add_shortcut_commands(router);
  dispatch::add_account_commands(router, shared);
  dispatch::add_speech_commands(router, shared);
  dispatch::add_ai_commands(router, shared);
  return router;
}

}  // namespace tv
