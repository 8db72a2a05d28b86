#pragma once
// One running instance per user. The first launch listens on a Unix socket in
// a private directory; a later launch connects, hands over its arguments and
// working directory, and exits. A socket left by a crashed instance (nobody
// accepts on it) is replaced.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace tv::desktop {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

enum class SingleInstanceError { no_directory, socket_failed, handover_failed };
std::string_view error_text(SingleInstanceError error);

// "$XDG_RUNTIME_DIR/<identifier>/instance.sock"; without XDG_RUNTIME_DIR a
// directory of the user's own under the temporary directory.
std::filesystem::path instance_socket_path(std::string_view identifier);

class InstanceListener {
 public:
  InstanceListener(int fd, std::filesystem::path path, std::function<void(SecondLaunch)> on_launch);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  void serve();

  int fd_;
  int wake_[2] = {-1, -1};
  std::filesystem::path path_;
  std::function<void(SecondLaunch)> on_launch_;
  std::thread thread_;
};

struct HandedOver {};
using InstanceOutcome = std::variant<std::unique_ptr<InstanceListener>, HandedOver>;

// Hands the launch over when an instance runs (HandedOver), else becomes the
// instance and calls on_launch (on the listener's thread) for every later one.
std::expected<InstanceOutcome, SingleInstanceError> claim_single_instance(
    const std::filesystem::path& socket_path, const SecondLaunch& self,
    std::function<void(SecondLaunch)> on_launch);

}  // namespace tv::desktop
