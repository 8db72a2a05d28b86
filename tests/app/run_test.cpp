// Starts the program with a chosen environment and reads what it logs.

#include "config/app_context.hpp"
#include "desktop/single_instance.hpp"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Last: their macros (None, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// Starts the program with exactly this environment and arguments, its
// standard output (and standard error with `and_errors`) on a new pipe; -1
// when the pipe cannot be made.
pid_t start_program(const std::vector<std::string>& environment, const std::vector<std::string>& args,
                    int (&pipe_fds)[2], bool and_errors = false) {
  if (::pipe(pipe_fds) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    if (and_errors) ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(TV_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(TV_PROGRAM, argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// The program runs until the user quits it: read its first line (or give up
// after a few seconds of silence), then end it.
std::string first_line_of_program(const std::vector<std::string>& environment) {
  int pipe_fds[2];
  pid_t pid = start_program(environment, {}, pipe_fds);
  if (pid < 0) return {};
  ::close(pipe_fds[1]);
  std::string out;
  char c = 0;
  pollfd fd{pipe_fds[0], POLLIN, 0};
  while (out.empty() || out.back() != '\n') {
    if (::poll(&fd, 1, 3000) <= 0 || ::read(pipe_fds[0], &c, 1) != 1) break;
    out += c;
  }
  ::close(pipe_fds[0]);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return out;
}

struct StartCase {
  std::string name;
  std::vector<std::string> environment;
  std::optional<std::string> line;  // the expected line, nullopt when nothing is logged
};

class ProgramStart : public testing::TestWithParam<StartCase> {};

const std::string plain_version =
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO taviren_voice_lib: Taviren Voice \d+\.\d+\.\d+\n)";
const std::string coloured_version =
    R"(\x1b\[2m\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z\x1b\[0m \x1b\[32m INFO\x1b\[0m )"
    R"(\x1b\[2mtaviren_voice_lib:\x1b\[0m Taviren Voice \d+\.\d+\.\d+\n)";

TEST_P(ProgramStart, LogsItsVersionFirst) {
  const auto& c = GetParam();
  auto line = first_line_of_program(c.environment);
  if (c.line) {
    EXPECT_TRUE(std::regex_match(line, std::regex(*c.line))) << line;
  } else {
    EXPECT_EQ(line.find("Taviren Voice"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, ProgramStart,
    testing::Values(
        StartCase{"defaults_coloured", {}, coloured_version},
        StartCase{"no_color_plain", {"NO_COLOR=1"}, plain_version},
        StartCase{"empty_no_color_coloured", {"NO_COLOR="}, coloured_version},
        StartCase{"empty_filter_silent", {"NO_COLOR=1", "TAVIREN_LOG="}, std::nullopt},
        StartCase{"warn_hides_info", {"NO_COLOR=1", "TAVIREN_LOG=warn"}, std::nullopt},
        StartCase{"bad_piece_falls_back_quietly", {"NO_COLOR=1", "TAVIREN_LOG=debug,x=loud"}, plain_version},
        StartCase{"not_utf8_falls_back", {"NO_COLOR=1", "TAVIREN_LOG=off\xFF"}, plain_version},
        StartCase{"module_filter", {"NO_COLOR=1", "TAVIREN_LOG=taviren_voice_lib::db=trace"}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct Ended {
  int status = -1;  // -1: killed after the time limit, or ended by a signal
  std::string output;
};

// Reads what a started program writes to standard output until it ends (at
// most `limit`, then it is killed).
Ended finish(pid_t pid, int read_fd, std::chrono::seconds limit = std::chrono::seconds(15)) {
  Ended ended;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fd{read_fd, POLLIN, 0};
  char buffer[4096];
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    auto n = ::read(read_fd, buffer, sizeof buffer);
    if (n <= 0) break;
    ended.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(read_fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

// Runs the program with exactly this environment and arguments until it ends
// (at most `limit`), collecting what it writes to standard output and error.
Ended run_to_end(const std::vector<std::string>& environment, const std::vector<std::string>& args,
                 std::chrono::seconds limit = std::chrono::seconds(15)) {
  int pipe_fds[2];
  pid_t pid = start_program(environment, args, pipe_fds, true);
  if (pid < 0) return {};
  ::close(pipe_fds[1]);
  return finish(pid, pipe_fds[0], limit);
}

// What a second launch meets in its runtime directory.
enum class Running {
  instance,
  busy_instance,     // an instance that a slow client holds a connection to
  silent_instance,   // takes the connection, never answers
  stopped_instance,  // a real listener in a process stopped with SIGSTOP
  no_runtime_dir,
  // No XDG_RUNTIME_DIR, and another user made the fallback directory under
  // the temporary directory first (as root the test gives it away; otherwise
  // it is left open to others, which is refused the same way).
  fallback_taken
};

struct SecondLaunchCase {
  std::string name;
  Running running;
  int status;
  std::vector<std::string> logged;  // pieces of the output, in any order
  std::vector<std::string> args{};  // none: a deep link
};

class SecondLaunch : public testing::TestWithParam<SecondLaunchCase> {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tv-second-launch-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(home_);
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    if (silent_fd_ >= 0) ::close(silent_fd_);
    if (slow_client_.joinable()) {
      slow_client_.request_stop();
      slow_client_.join();
    }
    if (stopped_pid_ > 0) {
      ::kill(stopped_pid_, SIGKILL);
      ::waitpid(stopped_pid_, nullptr, 0);
    }
    listener_.reset();
    fs::remove_all(home_);
  }

  fs::path socket_path() const { return home_ / "runtime" / tv::config::identity().identifier / "instance.sock"; }

  // A socket that takes connections (the kernel completes them) and never answers.
  void listen_silently() {
    fs::create_directories(socket_path().parent_path());
    fs::permissions(socket_path().parent_path(), fs::perms::owner_all);
    silent_fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(silent_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent_fd_, 8), 0);
  }

  void listen_as_instance() {
    auto claimed = tv::desktop::claim_single_instance(socket_path(), {{"first"}, "/"},
                                                      [this](tv::desktop::SecondLaunch launch) {
                                                        std::lock_guard lock(mutex_);
                                                        launches_.push_back(std::move(launch));
                                                        changed_.notify_all();
                                                      });
    ASSERT_TRUE(claimed);
    listener_ = std::move(std::get<std::unique_ptr<tv::desktop::InstanceListener>>(*claimed));
  }

  // A same-user client that connects first and sends a byte now and then,
  // never a whole line.
  void hold_a_slow_connection() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    slow_client_ = std::jthread([fd](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (::send(fd, "{", 1, MSG_NOSIGNAL) != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      ::close(fd);
    });
  }

  // An instance in a child process, stopped once its socket is there.
  void stop_an_instance() {
    stopped_pid_ = ::fork();
    if (stopped_pid_ == 0) {
      auto claimed = tv::desktop::claim_single_instance(socket_path(), {{"first"}, "/"}, [](auto) {});
      if (!claimed) ::_exit(1);
      for (;;) ::pause();
    }
    ASSERT_GT(stopped_pid_, 0);
    for (int i = 0; i < 500 && !fs::exists(socket_path()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(socket_path()));
    ASSERT_EQ(::kill(stopped_pid_, SIGSTOP), 0);
  }

  std::optional<tv::desktop::SecondLaunch> first_launch() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !launches_.empty(); })) return std::nullopt;
    return launches_.front();
  }

  fs::path home_;
  int silent_fd_ = -1;
  std::jthread slow_client_;
  pid_t stopped_pid_ = -1;
  std::unique_ptr<tv::desktop::InstanceListener> listener_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<tv::desktop::SecondLaunch> launches_;
};

// No display in the environment: the hand-over happens before the toolkit
// starts, and a launch that goes on fails only once it needs the display.
TEST_P(SecondLaunch, ClaimsTheInstanceBeforeAnythingElse) {
  const auto& c = GetParam();
  std::string runtime_dir = (home_ / "runtime").string();
  switch (c.running) {
    case Running::instance: listen_as_instance(); break;
    case Running::busy_instance:
      listen_as_instance();
      hold_a_slow_connection();
      break;
    case Running::silent_instance: listen_silently(); break;
    case Running::stopped_instance: stop_an_instance(); break;
    case Running::no_runtime_dir: runtime_dir = (home_ / "missing" / "runtime").string(); break;
    case Running::fallback_taken: break;
  }
  std::vector<std::string> environment{"NO_COLOR=1", "HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_dir};
  if (c.running == Running::fallback_taken) {
    const fs::path taken = home_ /
                           (std::string(tv::config::identity().identifier) + "-" + std::to_string(::getuid()));
    fs::create_directories(taken);
    ::chmod(taken.c_str(), 0777);
    if (::geteuid() == 0) ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    environment = {"NO_COLOR=1", "HOME=" + home_.string(), "TMPDIR=" + home_.string()};
  }
  const std::string url = "tavirenvoice://auth/callback?code=c&state=s";
  auto ended = run_to_end(environment, c.args.empty() ? std::vector<std::string>{url} : c.args);
  EXPECT_EQ(ended.status, c.status) << ended.output;
  for (const auto& piece : c.logged)
    EXPECT_NE(ended.output.find(piece), std::string::npos) << piece << "\n" << ended.output;
  if (c.running == Running::instance || c.running == Running::busy_instance) {
    auto launch = first_launch();
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args, (std::vector<std::string>{TV_PROGRAM, url}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Program, SecondLaunch,
    testing::Values(SecondLaunchCase{"hands_over_and_ends", Running::instance, 0, {}},
                    SecondLaunchCase{"a_slow_client_holds_nothing_up", Running::busy_instance, 0, {}},
                    SecondLaunchCase{"a_stopped_instance_ends_it_with_1",
                                     Running::stopped_instance,
                                     1,
                                     {"ERROR taviren_voice_lib: single instance hand-over failed"}},
                    SecondLaunchCase{"unacknowledged_hand_over_ends_with_1",
                                     Running::silent_instance,
                                     1,
                                     {"ERROR taviren_voice_lib: single instance hand-over failed",
                                      "err=the running instance did not take the launch"}},
                    SecondLaunchCase{"no_runtime_dir_starts_anyway",
                                     Running::no_runtime_dir,
                                     1,
                                     {"WARN taviren_voice_lib: single instance not claimed, starting anyway",
                                      "err=cannot open the display", "start it from a desktop session"}},
                    // A launch that only hands a command over never becomes a
                    // second program: that one would dictate alongside the first.
                    SecondLaunchCase{"a_toggle_that_cannot_claim_starts_nothing",
                                     Running::fallback_taken,
                                     1,
                                     {"ERROR taviren_voice_lib: single instance hand-over failed",
                                      "the running program could not be reached", "not ours alone",
                                      "nothing was started"},
                                     {"--toggle"}},
                    SecondLaunchCase{"a_hold_start_that_cannot_claim_starts_nothing",
                                     Running::no_runtime_dir,
                                     1,
                                     {"the running program could not be reached", "nothing was started"},
                                     {"--hold-start"}},
                    SecondLaunchCase{"a_quit_that_cannot_claim_says_so",
                                     Running::fallback_taken,
                                     1,
                                     {"the running program could not be reached"},
                                     {"--quit"}},
                    SecondLaunchCase{"a_deep_link_that_cannot_claim_starts_anyway",
                                     Running::fallback_taken,
                                     1,
                                     {"WARN taviren_voice_lib: single instance not claimed, starting anyway",
                                      "err=cannot open the display"}}),
    [](const auto& info) { return info.param.name; });

// The program's own windows mapped on the display: top-levels carrying its pid.
std::vector<Window> mapped_windows_of(Display* display, pid_t pid) {
  std::vector<Window> found;
  Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes attributes{};
    if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      found.push_back(children[i]);
    }
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// What a window manager sends when the user closes a window.
void close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

// A failed set-up (here a voice.db from a newer version) is shown in a
// dialog naming the file; once the user closes it the program ends with 1,
// and the file is as it was.
TEST(SetupFailure, IsShownUntilClosedAndEndsWith1) {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name) GTEST_SKIP() << "needs a display";
  auto home = fs::temp_directory_path() / ("tv-setup-failure-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  auto db_path = home / "data" / tv::config::identity().identifier / "voice.db";
  fs::create_directories(db_path.parent_path());
  SQLite::Database(db_path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("PRAGMA user_version = 99");
  auto bytes = [&] {
    std::ifstream in(db_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();

  int pipe_fds[2];
  pid_t pid = start_program({"NO_COLOR=1", std::string("DISPLAY=") + display_name, "HOME=" + home.string(),
                             "XDG_DATA_HOME=" + (home / "data").string(),
                             "XDG_RUNTIME_DIR=" + (home / "runtime").string()},
                            {}, pipe_fds);
  ASSERT_GT(pid, 0);
  ::close(pipe_fds[1]);
  Display* display = XOpenDisplay(display_name);
  ASSERT_NE(display, nullptr);
  std::vector<Window> shown;
  for (int i = 0; i < 300 && shown.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    shown = mapped_windows_of(display, pid);
  }
  EXPECT_EQ(shown.size(), 1u) << "the dialog alone";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int running = 0;
  EXPECT_EQ(::waitpid(pid, &running, WNOHANG), 0) << "still there while the dialog is";
  for (Window window : shown) close_window(display, window);
  XCloseDisplay(display);

  auto ended = finish(pid, pipe_fds[0]);
  EXPECT_EQ(ended.status, 1) << ended.output;
  EXPECT_NE(ended.output.find("Failed to setup app: voice.db was written by a newer version of Taviren Voice (" +
                              db_path.string() + ")"),
            std::string::npos)
      << ended.output;
  EXPECT_EQ(bytes(), before);
  fs::remove_all(home);
}

}  // namespace
