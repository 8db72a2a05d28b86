/*
 * Finds a server's X displays by reading the pid in each lock file under /tmp, and removes the
 * lock and socket of those found.
 */
#include "support/xwayland_files.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tv::test {

std::vector<int> x_displays_of(pid_t server) {
  std::vector<int> displays;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".X") || !name.ends_with("-lock")) continue;
    std::ifstream lock(entry.path());
    long owner = 0;
    // atoi starts after ".X" and stops at the dash, so ".X12-lock" gives 12. A lock with no
    // readable pid is skipped.
    if (lock >> owner && owner == server) displays.push_back(std::atoi(name.c_str() + 2));
  }
  std::ranges::sort(displays);
  return displays;
}

void remove_x_files_of(pid_t server) {
  std::error_code ignored;
  for (int display : x_displays_of(server)) {
    std::filesystem::remove("/tmp/.X" + std::to_string(display) + "-lock", ignored);
    std::filesystem::remove("/tmp/.X11-unix/X" + std::to_string(display), ignored);
  }
}

}  // namespace tv::test
