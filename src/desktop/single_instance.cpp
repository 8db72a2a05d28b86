#include "desktop/single_instance.hpp"

#include <nlohmann/json.hpp>
#include "log/log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tv::desktop {

namespace {
const log::Target logger{"taviren_voice_lib::desktop"};
}  // namespace

namespace fs = std::filesystem;

std::string_view error_text(SingleInstanceError error) {
  switch (error) {
    case SingleInstanceError::no_directory: return "no private directory for the instance socket";
    case SingleInstanceError::socket_failed: return "the instance socket could not be opened";
    case SingleInstanceError::handover_failed: return "the running instance did not take the launch";
  }
  return "unknown error";
}

namespace {

constexpr std::size_t max_message = 1 << 20;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

std::optional<sockaddr_un> address_of(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  auto text = path.string();
  if (text.size() >= sizeof(addr.sun_path)) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// The directory must be ours and closed to everyone else.
bool private_directory(const fs::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_line(int fd) {
  std::string out;
  char c;
  while (out.size() < max_message) {
    auto n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return out;
    out += c;
  }
  return std::nullopt;
}

void set_timeouts(int fd) {
  timeval tv{.tv_sec = 2, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

enum class Connect { handed_over, nobody_there, no_socket, failed };

Connect hand_over(const sockaddr_un& addr, const SecondLaunch& self) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.fd < 0) return Connect::no_socket;
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return (errno == ECONNREFUSED || errno == ENOENT) ? Connect::nobody_there : Connect::failed;
  }
  set_timeouts(fd.fd);
  nlohmann::json message{{"args", self.args}, {"cwd", self.cwd}};
  if (!write_all(fd.fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
    return Connect::failed;
  }
  auto ack = read_line(fd.fd);
  return ack && *ack == "ok" ? Connect::handed_over : Connect::failed;
}

}  // namespace

fs::path instance_socket_path(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return fs::path(runtime) / identifier / "instance.sock";
  return fs::temp_directory_path() / (std::string(identifier) + "-" + std::to_string(::getuid())) / "instance.sock";
}

void LaunchRelay::push(SecondLaunch launch) {
  std::lock_guard lock(mutex_);
  if (receiver_) {
    receiver_(std::move(launch));
  } else {
    held_.push_back(std::move(launch));
  }
}

void LaunchRelay::set_receiver(std::function<void(SecondLaunch)> receiver) {
  // Under the lock, so a launch that comes meanwhile waits its turn.
  std::lock_guard lock(mutex_);
  receiver_ = std::move(receiver);
  for (auto& launch : std::exchange(held_, {})) receiver_(std::move(launch));
}

InstanceListener::InstanceListener(int fd, fs::path path, std::function<void(SecondLaunch)> on_launch)
    : fd_(fd), path_(std::move(path)), on_launch_(std::move(on_launch)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { serve(); });
}

InstanceListener::~InstanceListener() {
  if (wake_[1] >= 0) {
    char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  std::error_code ec;
  fs::remove(path_, ec);
}

void InstanceListener::serve() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, wake_[0] >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    Fd client(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (client.fd < 0) continue;
    // Only the same user may hand a launch over.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(client.fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) continue;
    set_timeouts(client.fd);
    auto line = read_line(client.fd);
    if (!line) continue;
    auto message = nlohmann::json::parse(*line, nullptr, false);
    if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) continue;
    SecondLaunch launch;
    for (const auto& arg : message["args"]) {
      if (arg.is_string()) launch.args.push_back(arg.get<std::string>());
    }
    if (message.contains("cwd") && message["cwd"].is_string()) launch.cwd = message["cwd"].get<std::string>();
    write_all(client.fd, "ok\n");
    try {
      on_launch_(std::move(launch));
    } catch (const std::exception& e) {
      logger.error("second launch not handled", log::err(std::string_view(e.what())));
    }
  }
}

std::expected<InstanceOutcome, SingleInstanceError> claim_single_instance(
    const fs::path& socket_path, const SecondLaunch& self, std::function<void(SecondLaunch)> on_launch) {
  if (!private_directory(socket_path.parent_path())) return std::unexpected(SingleInstanceError::no_directory);
  auto addr = address_of(socket_path);
  if (!addr) return std::unexpected(SingleInstanceError::socket_failed);

  // Two rounds: a rival that binds between our look and our bind is found on
  // the second look.
  for (int round = 0; round < 2; ++round) {
    switch (hand_over(*addr, self)) {
      case Connect::handed_over: return HandedOver{};
      case Connect::failed: return std::unexpected(SingleInstanceError::handover_failed);
      case Connect::no_socket: return std::unexpected(SingleInstanceError::socket_failed);
      case Connect::nobody_there: break;
    }
    ::unlink(socket_path.c_str());  // a stale socket: nobody accepts on it
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.fd < 0) return std::unexpected(SingleInstanceError::socket_failed);
    if (::bind(fd.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
      if (errno == EADDRINUSE) continue;
      return std::unexpected(SingleInstanceError::socket_failed);
    }
    ::chmod(socket_path.c_str(), 0600);
    if (::listen(fd.fd, 8) != 0) return std::unexpected(SingleInstanceError::socket_failed);
    return std::make_unique<InstanceListener>(fd.release(), socket_path, std::move(on_launch));
  }
  return std::unexpected(SingleInstanceError::socket_failed);
}

}  // namespace tv::desktop
