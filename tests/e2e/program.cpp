/*
 * Runs the program as a child process in a temporary directory tree and reads back what it logs.
 * ProgramHome owns that tree, so it has to outlive the Program using it: its destructor deletes
 * the data and the log together. change_settings writes to the same data directory from the test's
 * own process, and the Program constructor points the child there through its environment.
 */
#include "e2e/program.hpp"

#include "config/build_settings.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "settings/store.hpp"
#include "state/local.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tv::e2e {

namespace fs = std::filesystem;

ProgramHome::ProgramHome() : root_(test::make_temp_dir()) {
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "data");
  fs::create_directories(root_ / "config");
  fs::create_directory(root_ / "runtime");
  // The XDG base directory rules want a runtime directory open to its owner alone; the mode is set
  // to 0700 whatever the umask left.
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

ProgramHome::~ProgramHome() {
  // With an error code the removal does not throw out of the destructor; what cannot be deleted
  // stays behind.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path ProgramHome::data_dir() const { return root_ / "data" / std::string(config::identifier); }

void change_settings(const ProgramHome& home, const std::function<void(settings::Settings&)>& change) {
  runtime::Runtime runtime({.workers = 1, .blocking_threads = 1});
  auto local = state::init_state_db(runtime, home.data_dir(), std::make_shared<const runtime::SystemClock>());
  if (!local) throw std::runtime_error("the state could not be opened: " + local.error().message);
  // The change is applied to a copy of the current settings, so fields it leaves alone are saved
  // as they were.
  settings::Settings next = (*local)->settings.get();
  change(next);
  auto saved = runtime::block_on(runtime, settings::save_settings((*local)->db, next));
  // Stopped before the result is looked at, so a failed save shuts the runtime down too.
  runtime.shutdown();
  if (!saved) throw std::runtime_error("the settings were not saved: " + saved.error().message);
}

Program::Program(const ProgramHome& home, std::string log_filter, Launch launch) : log_file_(home.log_file()) {
  const fs::path& root = home.root();
  test::ChildOptions options{.argv = {TV_PROGRAM},
                             .env = {{"HOME", (root / "home").string()},
                                     {"XDG_DATA_HOME", (root / "data").string()},
                                     {"XDG_CONFIG_HOME", (root / "config").string()},
                                     {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                                     {"TAVIREN_LOG", std::move(log_filter)},
                                     {"NO_COLOR", "1"},
                                     // The built-in service settings, not the caller's.
                                     {"TAVIREN_API_URL", std::nullopt},
                                     {"TAVIREN_WEB_URL", std::nullopt},
                                     {"TAVIREN_SPEECH_KEY", std::nullopt}},
                             .output = log_file_};
  if (launch.at_login) options.argv.push_back("--autostart");
  // Applied over the defaults above, so a launch can replace any of them; names in unset come last
  // and win over both.
  for (auto& [name, value] : launch.env) options.env[name] = std::move(value);
  for (auto& name : launch.unset) options.env[name] = std::nullopt;
  // Kept for launch_again, which needs the same environment to reach the same home.
  options_ = options;
  process_ = std::make_unique<test::ChildProcess>(options);
}

int Program::launch_again(const std::vector<std::string>& args) const {
  test::ChildOptions again = options_;
  // Starts from a fresh argument list: an "--autostart" of the first launch must not come along
  // with the new command.
  again.argv = {TV_PROGRAM};
  again.argv.insert(again.argv.end(), args.begin(), args.end());
  return test::run_program(again, std::chrono::seconds(20));
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  // A file that is not there yet only sets stream error bits, so a log can be polled before it
  // exists.
  text << file.rdbuf();
  return text.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The condition is asked before the deadline: a zero limit still checks once, and a slow check
    // can overrun the limit.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string Program::log() const { return read_text(log_file_); }

}  // namespace tv::e2e
