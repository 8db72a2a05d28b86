#pragma once
// A program run by a test: its own environment changes, its output in a file,
// waited for with a deadline and killed when the test leaves it running.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tv::test {

struct ChildOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path
  // Changes to the test's environment: a value sets, nullopt removes.
  std::map<std::string, std::optional<std::string>> env{};
  // Standard output and error go here (appended); empty: /dev/null.
  std::filesystem::path output{};
};

class ChildProcess {
 public:
  // Throws when the program cannot be started.
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The wait status once the program has ended (reaped on the first call
  // that sees it end), else nullopt. Never blocks.
  std::optional<int> try_wait();
  void signal(int number) const;
  // Waits up to `limit` for the end; the wait status, or nullopt when it
  // still runs.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end (at most `limit`) and returns its exit code;
// -1 when it was killed, by a signal or for overrunning the limit.
int run_program(const ChildOptions& options, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace tv::test
