#include "lib/run.hpp"

#include "config/build_settings.hpp"
#include "log/glib/glib_bridge.hpp"
#include "log/log.hpp"

#include <fmt/format.h>

namespace tv {

namespace {

const log::Target logger{"taviren_voice_lib"};

}  // namespace

int run(int /*argc*/, char** /*argv*/) {
  log::install(log::settings_from_environment());
  log::glib::route_glib_log();
  logger.info(fmt::format("{} {}", config::product_name, config::version));
  return 0;
}

}  // namespace tv
