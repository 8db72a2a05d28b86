#pragma once
// One running instance per user. The first launch listens on a Unix socket in
// a private directory; a later launch connects, hands over its arguments and
// working directory, and exits. A socket left by a crashed instance (nobody
// accepts on it) is replaced.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

// Later launches as the listener hears them. The listener starts before the
// application exists, so launches are held until a receiver is set, then
// handed on in the order they came.
class LaunchRelay {
 public:
  void push(SecondLaunch launch);
  // Hands the held launches to `receiver` at once and every later one as it comes.
  void set_receiver(std::function<void(SecondLaunch)> receiver);

 private:
  std::mutex mutex_;
  std::vector<SecondLaunch> held_;
  std::function<void(SecondLaunch)> receiver_;
};

class InstanceListener {
 public:
  InstanceListener(int fd, std::filesystem::path path, std::function<void(SecondLaunch)> on_launch);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

 private:
  struct Waiting;
  void serve();
  void accept_one(std::vector<Waiting>& waiting);
  // Reads what the client sent; true once it is done with (handed over,
  // refused, or gone).
  bool receive(Waiting& w);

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
// handover_failed: an instance answered but did not take the launch.
std::expected<InstanceOutcome, SingleInstanceError> claim_single_instance(
    const std::filesystem::path& socket_path, const SecondLaunch& self,
    std::function<void(SecondLaunch)> on_launch);

}  // namespace tv::desktop
