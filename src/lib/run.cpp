#include "lib/run.hpp"

#include "config/build_settings.hpp"

#include <spdlog/spdlog.h>

namespace tv {

int run(int /*argc*/, char** /*argv*/) {
  spdlog::info("{} {}", config::product_name, config::version);
  return 0;
}

}  // namespace tv
