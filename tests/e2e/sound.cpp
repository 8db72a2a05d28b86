/*
 * Wraps command-line tools: espeak-ng and sox render the phrase, paplay plays it in a child
 * process, and pactl tells whether a process is recording. A caller polls records_sound until it
 * is true and only then calls play.
 */
#include "e2e/sound.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>

namespace tv::e2e {

namespace fs = std::filesystem;

fs::path spoken_wav(const fs::path& dir, const std::string& text, const std::string& voice) {
  fs::path spoken = dir / "spoken-raw.wav";
  fs::path out = dir / "spoken.wav";
  if (test::run_program({.argv = {"espeak-ng", "-v", voice, "-w", spoken.string(), text}}) != 0) {
    throw std::runtime_error("espeak-ng could not speak the phrase");
  }
  if (test::run_program({.argv = {"sox", spoken.string(), "-r", "44100", "-c", "2", "-b", "16", out.string()}}) !=
      0) {
    throw std::runtime_error("sox could not convert the phrase");
  }
  return out;
}

std::unique_ptr<test::ChildProcess> play(const fs::path& wav) {
  return std::make_unique<test::ChildProcess>(test::ChildOptions{.argv = {"paplay", wav.string()}});
}

bool records_sound(pid_t pid, const fs::path& scratch_dir) {
  fs::path listing = scratch_dir / "source-outputs.json";
  // A listing from an earlier poll must not pass for this one's.
  fs::remove(listing);
  if (test::run_program({.argv = {"pactl", "--format=json", "list", "source-outputs"}, .output = listing}) != 0) {
    // A failed or unreadable listing counts as not recording, so a polling caller just asks again.
    return false;
  }
  std::ifstream file(listing);
  auto outputs = nlohmann::json::parse(file, nullptr, false);
  if (!outputs.is_array()) return false;
  // The property holds the process id as a string, so pid 4321 is compared as "4321".
  const std::string wanted = std::to_string(pid);
  for (const auto& output : outputs) {
    auto properties = output.value("properties", nlohmann::json::object());
    if (properties.value("application.process.id", "") == wanted) return true;
  }
  return false;
}

}  // namespace tv::e2e
