/*
 * Assembles the update manager from its configuration and ports, then connects it to the menu and
 * windows. Status changes flow from the manager's subscription through the forwarder to the menu
 * texts and an emitted event. Requests flow the other way, from the menu item to a check on the
 * executor.
 */
#include "app/updates/updates.hpp"

#include "config/build_settings.hpp"
#include "config/events.hpp"
#include "updater/check.hpp"
#include "updater/endpoint.hpp"
#include "updater/package_install.hpp"
#include "updater/status_forwarder.hpp"

namespace tv::app::updates {

namespace {

using updater::UpdateManager;
using updater::UpdateStatus;

// The menu's item follows the status, then every window hears it.
updater::DeliverStatus deliver_status(std::weak_ptr<desktop::App> weak,
                                      std::shared_ptr<tray_menu::TrayMenuItems> menu) {
  // The app is held weakly and the menu strongly; once the app is gone, a status changes neither
  // menu nor windows.
  return [weak, menu](const UpdateStatus& status) {
    auto app = weak.lock();
    if (!app) return;
    tray_menu::refresh_tray_menu(*menu, updater::available_version(status));
    app->emit(config::events::update_status, updater::update_status_json(status));
  };
}

updater::InstallPackage install_into(runtime::BlockingPool& pool, std::filesystem::path data_dir,
                                     std::optional<std::string> running) {
  // The pool is captured by reference, so it must outlive the returned installer.
  return [&pool, data_dir = std::move(data_dir), running = std::move(running)](
             updater::Release release, std::string package) -> runtime::Task<std::expected<void, std::string>> {
    // Capturing by reference works because the coroutine stays suspended until the blocking job is
    // done. `release` and `package` live in its frame, but `data_dir` and `running` live in the
    // closure, which must therefore outlive the task.
    auto work = [&] { return updater::install_package(data_dir, release.version, package, running); };
    co_return co_await runtime::run_blocking(pool, std::move(work));
  };
}

}  // namespace

std::shared_ptr<UpdateManager> make_update_manager(runtime::Runtime& runtime, UpdateManagerParts parts) {
  updater::UpdateConfig config{.api_base = std::move(parts.api_base),
                               .pubkey = std::move(parts.pubkey),
                               .current_version = std::string(config::version),
                               .arch = updater::build_arch()};
  // Determined once, when the manager is made; each install is handed this same value.
  auto running = updater::running_version(parts.data_dir, parts.own_executable);
  UpdateManager::Parts manager_parts{.dictation_busy = std::move(parts.dictation_busy),
                                     .clock = std::move(parts.clock),
                                     .install = install_into(runtime.blocking(), parts.data_dir, std::move(running)),
                                     .restart = std::move(parts.restart)};
  return std::make_shared<UpdateManager>(std::move(config), std::move(manager_parts));
}

void spawn_update_tasks(desktop::App& app, const runtime::Executor& executor,
                        const std::shared_ptr<UpdateManager>& manager,
                        std::shared_ptr<tray_menu::TrayMenuItems> menu) {
  std::weak_ptr<desktop::App> weak = app.weak_from_this();
  // Subscribed before the check loop is spawned, so the receiver exists by the time the loop can
  // change the status.
  updater::spawn_update_status_forwarder(executor, manager->subscribe(), deliver_status(weak, menu));
  updater::spawn_update_check_loop(executor, manager, [weak] {
    if (auto app = weak.lock()) app->show_main_window();
  });
  // Weak: the menu's check must not keep the manager alive.
  menu->set_update_check([executor, held = std::weak_ptr<UpdateManager>(manager)] {
    // The status is read at the click, not at binding: a click while the status allows no check,
    // or after the manager is gone, does nothing.
    auto manager = held.lock();
    if (manager && updater::allows_menu_check(manager->current_status())) {
      updater::spawn_update_check_now(executor, manager);
    }
  });
}

}  // namespace tv::app::updates
