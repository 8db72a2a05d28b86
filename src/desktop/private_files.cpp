#include "desktop/private_files.hpp"

#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace tv::desktop {
namespace {

std::once_flag made_private;
std::atomic<int> found_mask{-1};

}  // namespace

void make_new_files_private() {
  std::call_once(made_private, [] { found_mask = static_cast<int>(::umask(077)); });
}

mode_t user_file_mask() {
  int found = found_mask.load();
  if (found >= 0) return static_cast<mode_t>(found);
  // Reading the mask means setting it: put it straight back.
  mode_t current = ::umask(077);
  ::umask(current);
  return current;
}

}  // namespace tv::desktop
