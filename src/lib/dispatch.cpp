#include "lib/dispatch.hpp"

#include "desktop/args.hpp"

#include <vector>

namespace tv {

using desktop::App;
using desktop::Invocation;
using desktop::Reply;

std::expected<PageKey, std::string> read_page_key(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  PageKey key;
  auto vk = desktop::read_field<std::uint32_t>(value, "vk");
  if (!vk) return std::unexpected(vk.error());
  key.vk = *vk;
  for (auto [field, target] : {std::pair{"down", &key.down}, std::pair{"ctrl", &key.ctrl},
                               std::pair{"alt", &key.alt}, std::pair{"shift", &key.shift},
                               std::pair{"meta", &key.meta}}) {
    auto flag = desktop::read_field<bool>(value, field);
    if (!flag) return std::unexpected(flag.error());
    *target = *flag;
  }
  return key;
}

namespace {

enum class ArgKind { text, flag, object, i32, page_key };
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
      case ArgKind::object: check(desktop::read_arg<nlohmann::json>(inv, arg.key)); break;
      case ArgKind::i32: check(desktop::read_arg<std::int32_t>(inv, arg.key)); break;
      case ArgKind::page_key: check(desktop::read_arg<PageKey>(inv, arg.key)); break;
    }
    if (!ok) return ok;
  }
  return {};
}

const std::vector<Pending>& pending_commands() {
  static const std::vector<Pending> commands = {
      {"ai_finish", RunOn::task, {{"choice", ArgKind::object}}},
      {"ai_generate", RunOn::now, {{"operation", ArgKind::text}, {"tone", ArgKind::text}}},
      {"ai_operations", RunOn::task, {}},
      {"ai_panel_state", RunOn::now, {}},
      {"auth_login", RunOn::now, {}},
      {"auth_logout", RunOn::task, {}},
      {"auth_status", RunOn::now, {}},
      {"cloud_history_set", RunOn::task, {{"on", ArgKind::flag}}},
      {"history_delete", RunOn::task, {{"id", ArgKind::text}}},
      {"history_list", RunOn::task, {{"query", ArgKind::object}}},
      {"history_update", RunOn::task, {{"id", ArgKind::text}, {"processedText", ArgKind::text}}},
      {"mic_check", RunOn::task, {}},
      {"open_page", RunOn::task, {{"key", ArgKind::text}}},
      {"open_web", RunOn::task, {{"path", ArgKind::text}}},
      {"remote_config", RunOn::now, {}},
      {"remote_strings", RunOn::now, {}},
      {"settings_get", RunOn::now, {}},
      {"settings_update", RunOn::task, {{"settings", ArgKind::object}}},
      {"shortcut_set", RunOn::task, {{"action", ArgKind::text}, {"accelerator", ArgKind::text}}},
      {"shortcuts_get", RunOn::now, {}},
      {"shortcuts_page_focus", RunOn::now, {{"focused", ArgKind::flag}}},
      {"shortcuts_page_key", RunOn::now, {{"key", ArgKind::page_key}}},
      {"shortcuts_pause", RunOn::now, {{"paused", ArgKind::flag}}},
      {"speech_test_start", RunOn::task, {}},
      {"speech_test_stop", RunOn::now, {}},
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

desktop::CommandRouter make_command_router(std::shared_ptr<commands::system::SystemPorts> system) {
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
  commands::system::register_system_commands(router, std::move(system));
  return router;
}

}  // namespace tv
