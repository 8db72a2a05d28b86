#include "desktop/single_instance.hpp"

#include <nlohmann/json.hpp>
#include "log/log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace tv::desktop {

namespace {
const log::Target logger{"taviren_voice_lib::desktop"};
}  // namespace

namespace fs = std::filesystem;

std::string_view error_text(SingleInstanceError error) {
  switch (error) {
    case SingleInstanceError::no_directory:
      return "the instance socket's directory cannot be made, or is not ours alone (a symlink, another user's, or "
             "open to others)";
    case SingleInstanceError::socket_failed: return "the instance socket could not be opened";
    case SingleInstanceError::handover_failed: return "the running instance did not take the launch";
  }
  return "unknown error";
}

namespace {

constexpr std::size_t max_message = 1 << 20;

// How long one hand-over may take from connecting to its line: a client that
// sends nothing, or a byte now and then, is dropped and never holds up another.
constexpr auto handover_deadline = std::chrono::seconds(2);
// Hand-overs in progress at once; beyond them a new connection is closed.
constexpr std::size_t max_waiting = 16;

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& other) noexcept : fd(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd >= 0) ::close(fd);
      fd = other.release();
    }
    return *this;
  }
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

// The directory must be ours and closed to everyone else. One that is not
// (a symlink, another user's, or open to others) is refused, never repaired:
// under a shared temporary directory anyone may have made it first, and
// whatever they put inside would receive our launches' arguments.
bool private_directory(const fs::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0077) == 0;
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
  // Before connecting: the connect itself waits while the instance's queue
  // is full (an instance that is stopped, or flooded).
  set_timeouts(fd.fd);
  if (::connect(fd.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return (errno == ECONNREFUSED || errno == ENOENT) ? Connect::nobody_there : Connect::failed;
  }
  nlohmann::json message{{"args", self.args}, {"cwd", self.cwd}};
  if (!write_all(fd.fd, message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
    return Connect::failed;
  }
  auto ack = read_line(fd.fd);
  return ack && *ack == "ok" ? Connect::handed_over : Connect::failed;
}

// The launch a hand-over line describes; none when it is not one.
std::optional<SecondLaunch> read_launch(const std::string& line) {
  auto message = nlohmann::json::parse(line, nullptr, false);
  if (!message.is_object() || !message.contains("args") || !message["args"].is_array()) return std::nullopt;
  SecondLaunch launch;
  for (const auto& arg : message["args"]) {
    if (arg.is_string()) launch.args.push_back(arg.get<std::string>());
  }
  if (message.contains("cwd") && message["cwd"].is_string()) launch.cwd = message["cwd"].get<std::string>();
  return launch;
}

}  // namespace

// A hand-over connection whose line has not yet come in full.
struct InstanceListener::Waiting {
  Fd fd;
  std::string received;
  std::chrono::steady_clock::time_point deadline;
};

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

// Serves every hand-over at once, each with its own deadline.
void InstanceListener::serve() {
  std::vector<Waiting> waiting;
  for (;;) {
    std::vector<pollfd> fds{{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};  // poll skips a -1
    for (const auto& w : waiting) fds.push_back({w.fd.fd, POLLIN, 0});
    int timeout = -1;
    if (!waiting.empty()) {
      auto first = std::min_element(waiting.begin(), waiting.end(),
                                    [](const auto& a, const auto& b) { return a.deadline < b.deadline; });
      auto left = std::chrono::ceil<std::chrono::milliseconds>(first->deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    // From the back, so that erasing keeps the earlier indices.
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = waiting.size(); i-- > 0;) {
      bool done = fds[2 + i].revents ? receive(waiting[i]) : false;
      if (done || waiting[i].deadline <= now) waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (fds[0].revents & POLLIN) accept_one(waiting);
  }
}

void InstanceListener::accept_one(std::vector<Waiting>& waiting) {
  Fd client(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (client.fd < 0 || waiting.size() >= max_waiting) return;
  // Only the same user may hand a launch over.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(client.fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return;
  waiting.push_back(Waiting{std::move(client), {}, std::chrono::steady_clock::now() + handover_deadline});
}

bool InstanceListener::receive(Waiting& w) {
  char buffer[4096];
  auto n = ::recv(w.fd.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  if (n == 0) return true;
  w.received.append(buffer, static_cast<std::size_t>(n));
  auto end = w.received.find('\n');
  if (end == std::string::npos) return w.received.size() >= max_message;
  auto launch = read_launch(w.received.substr(0, end));
  if (!launch) return true;
  write_all(w.fd.fd, "ok\n");
  try {
    on_launch_(std::move(*launch));
  } catch (const std::exception& e) {
    logger.error("second launch not handled", log::err(std::string_view(e.what())));
  }
  return true;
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
