#pragma once
// The program as a user starts it at login, in a home of its own: its own
// HOME, XDG data and config directories and a private XDG_RUNTIME_DIR; its
// log in a file that the test reads.

#include "settings/settings.hpp"
#include "support/child_process.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::e2e {

// A fresh home for one start of the program; removed with the object.
class ProgramHome {
 public:
  ProgramHome();
  ~ProgramHome();
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Where the program keeps "voice.db" and "kv.json".
  std::filesystem::path data_dir() const;
  std::filesystem::path voice_db() const { return data_dir() / "voice.db"; }
  std::filesystem::path log_file() const { return root_ / "program.log"; }

 private:
  std::filesystem::path root_;
};

// The program starts WebKit's processes: slow on a loaded machine.
inline constexpr std::chrono::seconds program_start_limit{60};
// A page's step, once the program runs.
inline constexpr std::chrono::seconds program_step_limit{30};

// The whole text of a file; empty when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// Polls `done` until it holds (true) or `limit` passes (false).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Changes the settings in `home` (before the program starts there); throws
// when they cannot be read or saved.
void change_settings(const ProgramHome& home, const std::function<void(settings::Settings&)>& change);

struct Launch {
  // With "--autostart", as at login: the main window stays hidden.
  bool at_login = true;
  // Added to its environment.
  std::map<std::string, std::string> env{};
  // Taken out of it (DISPLAY, for a session with no X server).
  std::vector<std::string> unset{};
};

class Program {
 public:
  // Starts the program in `home`; `log_filter` is its TAVIREN_LOG.
  Program(const ProgramHome& home, std::string log_filter, Launch launch = {});

  test::ChildProcess& process() { return *process_; }
  pid_t pid() const { return process_->pid(); }

  // A later launch of the program with `args`, in the same home and
  // environment, run to its end: its exit code.
  int launch_again(const std::vector<std::string>& args) const;

  // The log written so far.
  std::string log() const;
  bool logged(std::string_view text) const { return log().find(text) != std::string::npos; }

 private:
  std::filesystem::path log_file_;
  test::ChildOptions options_;
  std::unique_ptr<test::ChildProcess> process_;
};

}  // namespace tv::e2e
