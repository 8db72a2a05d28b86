#include "e2e/program.hpp"

#include "config/build_settings.hpp"
#include "support/temp_dir.hpp"

#include <fstream>
#include <sstream>

namespace tv::e2e {

namespace fs = std::filesystem;

ProgramHome::ProgramHome() : root_(test::make_temp_dir()) {
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "data");
  fs::create_directories(root_ / "config");
  fs::create_directory(root_ / "runtime");
  fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

ProgramHome::~ProgramHome() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path ProgramHome::data_dir() const { return root_ / "data" / std::string(config::identifier); }

Program::Program(const ProgramHome& home, std::string log_filter) : log_file_(home.log_file()) {
  const fs::path& root = home.root();
  process_ = std::make_unique<test::ChildProcess>(test::ChildOptions{
      .argv = {TV_PROGRAM, "--autostart"},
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
      .output = log_file_});
}

std::string Program::log() const {
  std::ifstream file(log_file_);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace tv::e2e
