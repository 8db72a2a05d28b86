#include "updater/update_manager.hpp"

#include "util/unicode.hpp"

namespace tv::updater {

namespace {

std::string user_agent(std::string_view version) { return "TavirenVoice/" + std::string(version); }

// Checks go over https, or plain http to the local development service.
net::HttpClient make_client(net::HttpClientOptions options) {
  options.https_only = true;
  options.loopback_http = true;
  auto client = net::HttpClient::create(std::move(options));
  return client ? std::move(*client) : net::HttpClient{};
}

}  // namespace

UpdateManager::UpdateManager(UpdateConfig config, Parts parts)
    : config_(std::move(config)),
      parts_(std::move(parts)),
      configured_(!util::trim_white_space(config_.pubkey).empty()),
      check_client_(make_client({.user_agent = user_agent(config_.current_version)})),
      download_client_(make_client({.user_agent = user_agent(config_.current_version),
                                    .connect_timeout = config_.connect_timeout,
                                    .low_speed = config_.low_speed})) {}

std::optional<Release> UpdateManager::take_pending() {
  std::lock_guard lock(pending_mutex_);
  return std::exchange(pending_, std::nullopt);
}

void UpdateManager::put_pending(std::optional<Release> release) {
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(release);
}

std::optional<std::string> UpdateManager::pending_version() const {
  std::lock_guard lock(pending_mutex_);
  if (!pending_) return std::nullopt;
  return pending_->version;
}

std::optional<std::int64_t> UpdateManager::last_check() const {
  std::lock_guard lock(last_check_mutex_);
  return last_check_;
}

void UpdateManager::set_last_check(std::int64_t started_ms) {
  std::lock_guard lock(last_check_mutex_);
  last_check_ = started_ms;
}

void UpdateManager::hold_until_exit(runtime::AsyncMutex::Guard guard) { held_for_exit_.emplace(std::move(guard)); }

}  // namespace tv::updater
