/*
 * Starts a program with posix_spawn and follows it by its pid until it is reaped. Ending is
 * noticed only in try_wait(), which stores the wait status; wait_for(), signal() and the
 * destructor all go by that stored status.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string_view>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tv::test {
namespace {

// Named variables are first dropped from the inherited environment and then added if they have a
// value, so no changed name appears twice. With HOME=/root and LANG=de inherited, the changes
// {HOME: nullopt, LANG: "C"} leave out both and add LANG=C.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) out.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// The result points into `texts`, which must outlive it unchanged. The closing null marks the end
// of the list for the spawn call.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  if (options.argv.empty()) throw std::invalid_argument("a child process needs a program");
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = environment_with(options.env);
  auto argv = pointers(args);
  auto envp = pointers(env);
  std::string output = options.output.empty() ? "/dev/null" : options.output.string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error is made a copy of standard output after that is opened, so both write through
  // one open file and keep their order.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // The error comes back as the return value, not in errno. A program name without a slash, such
  // as "sh", is looked up in PATH.
  int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  if (try_wait()) return;
  signal(SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

std::optional<int> ChildProcess::try_wait() {
  // A reaped pid may be given to another process, so it is not waited for again, and signal()
  // sends nothing once a status is stored.
  if (status_) return status_;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return status_;
}

void ChildProcess::signal(int number) const {
  if (!status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The program is looked at before the clock, so even a limit of zero notices one that has
  // already ended.
  while (!try_wait() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

int run_program(const ChildOptions& options, std::chrono::milliseconds limit) {
  ChildProcess child(options);
  auto status = child.wait_for(limit);
  return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

}  // namespace tv::test
