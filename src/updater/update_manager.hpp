#pragma once
// The one shared record of the update machinery: the status the user sees,
// the update the last successful check found, when the last check began, and
// the guard that lets one check or installation run at a time (only ever
// tried, never waited for).
#include "net/http_client.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/clock.hpp"
#include "runtime/watch.hpp"
#include "updater/manifest.hpp"
#include "updater/update_status.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tv::updater {

struct UpdateConfig {
  std::string api_base;  // without a trailing "/"
  // The Base64 of the minisign public-key file the packages are signed with.
  std::string pubkey;
  std::string current_version;
  std::optional<std::string_view> arch{};
  std::chrono::milliseconds check_timeout{30'000};
  std::chrono::milliseconds connect_timeout{30'000};
  // A download slower than this for this long is given up.
  net::LowSpeedLimit low_speed{1024, std::chrono::seconds(30)};
  std::uint64_t max_package_bytes = 256ULL * 1024 * 1024;
  // How often an installation asks whether the dictation has ended.
  std::chrono::milliseconds busy_poll{500};
};

// Unpacks and puts the verified package in place (blocking work is the
// binder's to move off the runtime's threads).
using InstallPackage = std::function<runtime::Task<std::expected<void, std::string>>(Release, std::string)>;

class UpdateManager {
 public:
  struct Parts {
    // True while a dictation or an AI panel session is under way.
    std::function<bool()> dictation_busy{};
    std::shared_ptr<const runtime::Clock> clock{};
    InstallPackage install{};
    // Ends the program and starts the installed version in its place.
    std::function<void()> restart{};
  };

  UpdateManager(UpdateConfig config, Parts parts);

  const UpdateConfig& config() const { return config_; }
  const Parts& parts() const { return parts_; }
  // The public key trimmed of white space is not empty.
  bool configured() const { return configured_; }
  const net::HttpClient& check_client() const { return check_client_; }
  const net::HttpClient& download_client() const { return download_client_; }

  UpdateStatus current_status() const { return status_.get(); }
  // Only a check or an installation holding check_guard publishes.
  void publish_status(UpdateStatus status) { status_.publish(std::move(status)); }
  runtime::WatchReceiver<UpdateStatus> subscribe() const { return status_.subscribe(); }

  runtime::AsyncMutex check_guard;

  // The slot of the update the last successful check found.
  std::optional<Release> take_pending();
  void put_pending(std::optional<Release> release);
  std::optional<std::string> pending_version() const;

  std::optional<std::int64_t> last_check() const;
  void set_last_check(std::int64_t started_ms);

  // An installation that succeeded keeps the guard until the process ends.
  void hold_until_exit(runtime::AsyncMutex::Guard guard);

 private:
  UpdateConfig config_;
  Parts parts_;
  bool configured_;
  net::HttpClient check_client_;
  net::HttpClient download_client_;
  runtime::Watch<UpdateStatus> status_{status::Idle{}};
  mutable std::mutex pending_mutex_;
  std::optional<Release> pending_;
  mutable std::mutex last_check_mutex_;
  std::optional<std::int64_t> last_check_;
  std::optional<runtime::AsyncMutex::Guard> held_for_exit_;
};

}  // namespace tv::updater
