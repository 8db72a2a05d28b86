// The lines whose target users and packagers have been told: a filter
// directive written for that target must still select the line wherever its
// code lives, so a target follows the documented name, not the folder.
#include "log/filter.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tv::log {
namespace {

struct Documented {
  const char* target;
  const char* message;
};

// The keyboard tap's line names the platform's tap in its target; here the
// X11 and portal taps take its place, both under the keyboard's target.
const Documented documented[] = {
    {"taviren_voice_lib::startup::dictation", "the API is not one of ours; cloud speech is off"},
    {"taviren_voice_lib::startup::dictation", "could not save the dictation"},
    {"taviren_voice_lib::startup::dictation", "could not queue usage"},
    {"taviren_voice_lib::ui", "could not queue the error count"},
    {"taviren_voice_lib::keyboard", "could not start the shortcut timer"},
    {"taviren_voice_lib::keyboard", "could not start the keyboard tap"},
    {"taviren_voice_lib::keyboard", "keyboard listener"},
    {"taviren_voice_lib::speech::mic", "no usable microphone configuration"},
    {"taviren_voice_lib::speech::mic", "microphone stream error"},
    {"taviren_voice_lib::injector", "clipboard did not settle, pasting anyway"},
    {"taviren_voice_lib::injector::modifiers", "modifiers still held, injecting anyway"},
    {"taviren_voice_lib::speech::direct", "speech request failed"},
    {"taviren_voice_lib::speech::direct", "speech endpoint refused the request"},
    {"taviren_voice_lib::speech::direct", "speech endpoint returned nothing, retrying once"},
    {"taviren_voice_lib::speech::hybrid", "cloud speech given up for this dictation"},
    {"taviren_voice_lib::speech::hybrid", "cloud speech keeps failing; using direct recognition for now"},
    {"taviren_voice_lib::speech::cloud", "speech stream did not connect"},
    {"taviren_voice_lib::auth", "could not read the refresh token"},
    {"taviren_voice_lib::auth", "could not save the refresh token"},
    {"taviren_voice_lib::auth", "could not persist the auth state"},
    {"taviren_voice_lib::auth", "could not clear the auth state"},
    {"taviren_voice_lib::auth", "the service refused the stored sign-in; signed out, the user must sign in again"},
    {"taviren_voice_lib::startup::sign_in", "desktop sign-in failed"},
    {"taviren_voice_lib::startup::sign_in", "could not clear the previous account's local data"},
    {"taviren_voice_lib::kv", "could not persist the installation id"},
    {"taviren_voice_lib::remote", "could not save the server config cache"},
    {"taviren_voice_lib::remote", "server config not fetched"},
    {"taviren_voice_lib::remote", "server strings not fetched"},
    {"taviren_voice_lib::remote", "preferences sync postponed"},
    {"taviren_voice_lib::startup::server_config", "could not save the synced settings"},
    {"taviren_voice_lib::sync::worker", "sync postponed"},
    {"taviren_voice_lib::commands::ai", "could not save the AI dictation"},
    {"taviren_voice_lib::usage", "could not save the dictation count"},
    {"taviren_voice_lib::telemetry::flush", "telemetry flush postponed"},
    {"taviren_voice_lib::updater", "update check failed"},
    {"taviren_voice_lib::updater", "update download failed"},
    {"taviren_voice_lib::updater", "update install failed"},
    {"taviren_voice_lib::startup::tray_menu", "tray indicator unavailable"},
};

// Each source file's text and the target of its own logger ("" without one).
struct Source {
  std::string text;
  std::string target;
};

std::map<std::filesystem::path, Source> sources() {
  static const std::regex logger{R"(Target\s+logger\s*\{\s*"([^"]+)\")"};
  std::map<std::filesystem::path, Source> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(TV_SOURCE_DIR)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    Source source{text.str(), ""};
    std::smatch match;
    if (std::regex_search(source.text, match, logger)) source.target = match[1];
    found.emplace(entry.path(), std::move(source));
  }
  return found;
}

TEST(DocumentedLogTargets, ADirectiveForTheDocumentedTargetSelectsEachLine) {
  const auto files = sources();
  for (const auto& line : documented) {
    SCOPED_TRACE(std::string(line.target) + ": " + line.message);
    const std::string quoted = std::string("\"") + line.message + "\"";
    const auto only_this = Filter::parse(line.target);
    ASSERT_TRUE(only_this);
    int written = 0;
    for (const auto& [path, source] : files) {
      if (source.text.find(quoted) == std::string::npos) continue;
      ++written;
      EXPECT_TRUE(only_this->enabled(source.target, Level::trace)) << path << " logs under " << source.target;
    }
    EXPECT_GT(written, 0) << "no source writes this line";
  }
}

}  // namespace
}  // namespace tv::log
