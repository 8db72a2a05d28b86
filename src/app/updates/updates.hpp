#pragma once
// Set-up's update step: the update manager with its status forwarder (menu
// and windows), the periodic check and the menu's check, registered last.
#include "desktop/app.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tv::app::updates {

struct UpdateInputs {
  std::string api_base;
  std::string pubkey;              // the updater's public key setting
  std::filesystem::path data_dir;  // where versions/ and current live
  std::filesystem::path own_executable;
  std::shared_ptr<const runtime::Clock> clock;
  // Ends the event loop so that the installed version starts in our place.
  std::function<void()> restart;
  // True while an update must not restart the program.
  std::function<bool()> dictation_busy;
};

void start_updates(desktop::App& app, runtime::Runtime& runtime, UpdateInputs inputs);

}  // namespace tv::app::updates
