// Starts the program with a chosen environment and reads what it logs.

#include "config/app_context.hpp"
#include "desktop/single_instance.hpp"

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
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Starts the program with exactly this environment and arguments, its
// standard output on a new pipe; -1 when the pipe cannot be made.
pid_t start_program(const std::vector<std::string>& environment, const std::vector<std::string>& args,
                    int (&pipe_fds)[2]) {
  if (::pipe(pipe_fds) != 0) return -1;
  // Only standard output goes to the pipe; standard error stays the test's own. If the program
  // cannot be executed, the child leaves with 127 through _exit, which skips the exit handlers and
  // buffered output copied from the test process.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // execve wants arrays of pointers ended by a null. They point into the caller's strings, which
    // outlive the call, and execve does not change them, so the const_casts do no harm.
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // By convention the first argument is the program's own path; the hand-over test expects to
    // find it in front of the URL.
    std::vector<char*> argv{const_cast<char*>(TV_PROGRAM)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(TV_PROGRAM, argv.data(), envp.data());
    ::_exit(127);
  }
  // The caller still holds both pipe ends. It must close the writing end, or reading would never
  // meet the end of the output, and it must wait for the child.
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
  // Reading one byte at a time stops exactly after the newline. The 3000 ms limit starts anew for
  // each byte, so it bounds the silence and not the whole wait. A timeout, an error or the end of
  // output returns what has come so far, perhaps nothing.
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
  // A regular expression that must match the whole first line, its newline included.
  std::optional<std::string> line;  // the expected line, nullopt when nothing is logged
};

class ProgramStart : public testing::TestWithParam<StartCase> {};

const std::string plain_version =
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO taviren_voice_lib: Taviren Voice \d+\.\d+\.\d+\n)";
// The raw strings leave \x1b for the regex engine to read as the escape character. Code 2 dims the
// time and the target, 32 makes the level green and 0 resets.
const std::string coloured_version =
    R"(\x1b\[2m\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z\x1b\[0m \x1b\[32m INFO\x1b\[0m )"
    R"(\x1b\[2mtaviren_voice_lib:\x1b\[0m Taviren Voice \d+\.\d+\.\d+\n)";

TEST_P(ProgramStart, LogsItsVersionFirst) {
  const auto& c = GetParam();
  auto line = first_line_of_program(c.environment);
  if (c.line) {
    EXPECT_TRUE(std::regex_match(line, std::regex(*c.line))) << line;
  } else {
    // Only the version line must be missing; other output would be accepted.
    EXPECT_EQ(line.find("Taviren Voice"), std::string::npos) << line;
  }
}

// An empty NO_COLOR counts as not set, while an empty TAVIREN_LOG silences the version line. A
// filter with a bad piece, or one that is not UTF-8, still lets the INFO line through: off
// followed by a stray byte does not mean off. The function at the end names the cases, so names
// keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Program, ProgramStart,
    testing::Values(StartCase{"defaults_coloured", {}, coloured_version},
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

// Runs the program with exactly this environment and arguments until it ends
// (at most `limit`), collecting what it writes to standard output.
Ended run_to_end(const std::vector<std::string>& environment, const std::vector<std::string>& args,
                 std::chrono::seconds limit = std::chrono::seconds(15)) {
  int pipe_fds[2];
  pid_t pid = start_program(environment, args, pipe_fds);
  if (pid < 0) return {};
  ::close(pipe_fds[1]);
  Ended ended;
  auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fd{pipe_fds[0], POLLIN, 0};
  char buffer[4096];
  bool killed = false;
  for (;;) {
    // The time left is worked out anew each round, so a program that keeps writing cannot stretch
    // the limit. When poll times out or is interrupted, the loop returns here, and this check
    // decides whether to kill.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    auto n = ::read(pipe_fds[0], buffer, sizeof buffer);
    // Zero bytes means that no process holds the writing end any longer, as when the program has
    // ended.
    if (n <= 0) break;
    ended.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit gives its code; an end by signal leaves the -1.
  if (!killed && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  return ended;
}

// What a second launch meets in its runtime directory.
enum class Running { instance, silent_instance, no_runtime_dir };

struct SecondLaunchCase {
  std::string name;
  Running running;
  int status;
  std::vector<std::string> logged;  // pieces of the output, in any order
};

class SecondLaunch : public testing::TestWithParam<SecondLaunchCase> {
 protected:
  void SetUp() override {
    // The process id and the case name keep test runs at the same time apart; leftovers under the
    // same name are removed first.
    home_ = fs::temp_directory_path() / ("tv-second-launch-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(home_);
    fs::create_directories(home_ / "runtime");
    // A runtime directory is meant for its owner alone, and create_directories would leave the
    // rights to the umask.
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    if (silent_fd_ >= 0) ::close(silent_fd_);
    // The listener's callback uses the mutex and the list of launches. The list is declared after
    // the listener and so would be destroyed before it; dropping the listener here avoids that,
    // and comes before its socket's directory is removed.
    listener_.reset();
    fs::remove_all(home_);
  }

  // This has to be the path the program derives from XDG_RUNTIME_DIR, or the launch would not meet
  // the socket set up here.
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
    // The test process itself becomes the running instance. The arguments given here are its own
    // launch; those of the started program arrive through the callback, which takes the lock
    // because first_launch reads the same list.
    auto claimed = tv::desktop::claim_single_instance(socket_path(), {{"first"}, "/"},
                                                      [this](tv::desktop::SecondLaunch launch) {
                                                        std::lock_guard lock(mutex_);
                                                        launches_.push_back(std::move(launch));
                                                        changed_.notify_all();
                                                      });
    ASSERT_TRUE(claimed);
    // The claim can have more than one outcome; std::get throws if it is not the listener.
    listener_ = std::move(std::get<std::unique_ptr<tv::desktop::InstanceListener>>(*claimed));
  }

  std::optional<tv::desktop::SecondLaunch> first_launch() {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a launch that arrived before this call is found
    // at once.
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return !launches_.empty(); })) return std::nullopt;
    return launches_.front();
  }

  fs::path home_;
  int silent_fd_ = -1;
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
  // The socket must be listening before the program starts. SetUp did not create the missing
  // directory, so the last case points to a path that does not exist.
  switch (c.running) {
    case Running::instance: listen_as_instance(); break;
    case Running::silent_instance: listen_silently(); break;
    case Running::no_runtime_dir: runtime_dir = (home_ / "missing" / "runtime").string(); break;
  }
  const std::string url = "tavirenvoice://auth/callback?code=c&state=s";
  // HOME is the temporary directory too, which keeps the user's own home out of the program's
  // environment.
  auto ended = run_to_end({"NO_COLOR=1", "HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime_dir}, {url});
  EXPECT_EQ(ended.status, c.status) << ended.output;
  for (const auto& piece : c.logged) EXPECT_NE(ended.output.find(piece), std::string::npos) << piece << "\n" << ended.output;
  // Exit code 0 alone would not show that the launch arrived whole, so the received arguments are
  // compared too.
  if (c.running == Running::instance) {
    auto launch = first_launch();
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->args, (std::vector<std::string>{TV_PROGRAM, url}));
  }
}

// Two cases end with 1 for different reasons, and the logged pieces tell them apart. With a silent
// instance the hand-over itself fails; without a runtime directory the program warns, goes on and
// stops at the display.
INSTANTIATE_TEST_SUITE_P(
    Program, SecondLaunch,
    testing::Values(
        SecondLaunchCase{"hands_over_and_ends", Running::instance, 0, {}},
        SecondLaunchCase{"unacknowledged_hand_over_ends_with_1",
                         Running::silent_instance,
                         1,
                         {"ERROR taviren_voice_lib: single instance hand-over failed",
                          "err=the running instance did not take the launch"}},
        SecondLaunchCase{"no_runtime_dir_starts_anyway",
                         Running::no_runtime_dir,
                         1,
                         {"WARN taviren_voice_lib: single instance not claimed, starting anyway",
                          "err=cannot open the display"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
