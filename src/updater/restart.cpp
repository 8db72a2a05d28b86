#include "updater/restart.hpp"

#include "log/log.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tv::updater {

namespace {
const log::Target logger{"taviren_voice_lib::updater"};
}

void exec_update(const std::filesystem::path& executable) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    logger.warn("could not mark descriptors close-on-exec", log::err(std::strerror(errno)));
  }
  std::string path = executable.string();
  char* argv[] = {path.data(), nullptr};
  ::execv(path.c_str(), argv);
  logger.error("could not start the installed update", log::err(std::strerror(errno)));
  std::exit(1);
}

}  // namespace tv::updater
