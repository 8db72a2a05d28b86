#pragma once
// What the program hands the framework before it runs: plugins in the order
// they start, the set-up (which installs the command and window-event
// handlers on the App), the command gate and the main window's label.
#include "desktop/app.hpp"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace tv::desktop {

// A plugin may end the launch right away (a second instance handing over).
struct PluginStart {
  bool exit_now = false;
  int exit_code = 0;
};

struct Plugin {
  std::string name;
  std::function<std::expected<PluginStart, std::string>(App&)> start;
};

enum class RunEvent { ready, exit_requested, exit };

struct Builder {
  std::vector<Plugin> plugins;
  std::function<std::expected<void, std::string>(App&)> setup;
  CommandGate command_gate;
  std::string version;
  UrlOpener url_opener;
  std::string main_window;
  boost::asio::any_io_executor tasks;

  Builder& plugin(Plugin p) {
    plugins.push_back(std::move(p));
    return *this;
  }
  Builder& on_setup(std::function<std::expected<void, std::string>(App&)> fn) {
    setup = std::move(fn);
    return *this;
  }
};

}  // namespace tv::desktop
