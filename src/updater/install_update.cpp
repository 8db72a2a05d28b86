#include "updater/install_update.hpp"

#include "log/log.hpp"
#include "runtime/time.hpp"
#include "updater/download.hpp"
#include "updater/progress.hpp"

namespace tv::updater {

namespace {

const log::Target logger{"taviren_voice_lib::updater"};

runtime::Task<std::expected<std::string, std::string>> download(UpdateManager& manager, const Release& release) {
  auto key = parse_public_key(manager.config().pubkey);
  if (!key) co_return std::unexpected(std::string(error_text(key.error())));
  DownloadProgress progress;
  auto on_piece = [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
    if (progress.add(piece, total))
      manager.publish_status(status::Downloading{release.version, progress.downloaded(), total});
  };
  co_return co_await download_package(manager.download_client(), release, *key, manager.config().max_package_bytes,
                                      on_piece);
}

runtime::Task<void> wait_until_idle(UpdateManager& manager, const std::string& version) {
  const auto& busy = manager.parts().dictation_busy;
  if (!busy()) co_return;
  manager.publish_status(status::Waiting{version});
  while (busy()) co_await runtime::sleep(manager.config().busy_poll);
}

}  // namespace

runtime::Task<std::expected<void, std::string>> install_update(UpdateManager& manager) {
  auto guard = manager.check_guard.try_lock();
  if (!guard) co_return std::unexpected(std::string(rejection::busy));
  std::optional<Release> pending = manager.take_pending();
  if (!pending) co_return std::unexpected(std::string(rejection::no_update));
  Release release = std::move(*pending);

  manager.publish_status(status::Downloading{release.version, 0, std::nullopt});
  auto package = co_await download(manager, release);
  if (!package) {
    logger.warn("update download failed", log::err(package.error()));
    std::string version = release.version;
    manager.put_pending(std::move(release));
    manager.publish_status(status::Failed{std::string(failure::download_failed), version});
    co_return std::unexpected(std::string(failure::download_failed));
  }

  co_await wait_until_idle(manager, release.version);

  manager.publish_status(status::Installing{release.version});
  auto installed = co_await manager.parts().install(release, std::move(*package));
  if (!installed) {
    logger.error("update install failed", log::err(installed.error()));
    std::string version = release.version;
    manager.put_pending(std::move(release));
    manager.publish_status(status::Failed{std::string(failure::install_failed), version});
    co_return std::unexpected(std::string(failure::install_failed));
  }
  // Nothing to clear on Linux: downloads carry no quarantine mark.
  // An install can take long enough for the user to start dictating again.
  co_await wait_until_idle(manager, release.version);
  manager.hold_until_exit(std::move(*guard));
  manager.parts().restart();
  co_return std::expected<void, std::string>{};
}

}  // namespace tv::updater
