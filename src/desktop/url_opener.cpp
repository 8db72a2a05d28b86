#include "desktop/url_opener.hpp"

#include "desktop/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

namespace tv::desktop {

bool is_openable_link(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv, FailedExit failed_exit) {
  if (argv.empty()) return std::unexpected("nothing to start");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto failed = [&](int error) -> std::expected<void, std::string> {
    return std::unexpected("failed to start " + argv[0] + ": " + std::strerror(error));
  };
  // The child's output goes nowhere, never into ours (the journal, a
  // session's log file): a failing xdg-open prints the address it was given,
  // and an address may carry a sign-in's state or a signed handoff's token.
  const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (discard < 0) return failed(errno);
  // The child reports a failed exec through this pipe; a successful exec
  // closes it empty.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(discard);
    return failed(error);
  }
  const mode_t mask = user_file_mask();
  // Not posix_spawn: the child takes the user's file mask, not ours.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until the exec.
    ::umask(mask);
    if (::dup2(discard, STDOUT_FILENO) >= 0 && ::dup2(discard, STDERR_FILENO) >= 0) ::execvp(args[0], args.data());
    int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  int error = pid < 0 ? errno : 0;
  ::close(discard);
  ::close(report[1]);
  if (pid > 0) {
    ssize_t n;
    do {
      n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof error)) error = 0;
  }
  ::close(report[0]);
  if (pid < 0) return failed(error);
  if (error != 0) {
    ::waitpid(pid, nullptr, 0);
    return failed(error);
  }
  // Reaped when it ends; a failed end goes to whoever asked for it.
  std::thread([pid, program = argv[0], failed_exit = std::move(failed_exit)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!failed_exit) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      failed_exit(program + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
    } else if (WIFSIGNALED(status)) {
      failed_exit(program + " ended by signal " + std::to_string(WTERMSIG(status)));
    }
  }).detach();
  return {};
}

std::expected<void, std::string> open_with_desktop(std::string_view url, FailedExit failed_exit) {
  return spawn_detached({"xdg-open", std::string(url)}, std::move(failed_exit));
}

bool LinkPace::allow(std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < interval_) return false;
  last_ = now;
  return true;
}

}  // namespace tv::desktop
