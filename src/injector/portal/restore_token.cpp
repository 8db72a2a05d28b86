/*
 * Reads and writes one token string through the file helpers, turning their errors into a logged
 * none or false, so a caller can go on without a token.
 */
#include "injector/portal/restore_token.hpp"

#include "log/log.hpp"
#include "util/files.hpp"

namespace tv::injector::portal {
namespace {
const log::Target logger{"taviren_voice_lib::injector"};
// A token is a short identifier; anything much longer is not ours.
constexpr std::size_t token_limit = 4096;
}  // namespace

std::optional<std::string> RestoreTokenFile::load() const {
  auto text = util::read_small_file(path_, token_limit);
  if (!text) {
    logger.warn("the remote desktop restore token could not be read", log::err(text.error().message()));
    return std::nullopt;
  }
  // An inner none or an empty text means no token and logs nothing, unlike the read error above.
  if (!*text || (*text)->empty()) return std::nullopt;
  return *text;
}

bool RestoreTokenFile::store(const std::string& token) const {
  auto written = util::write_file_atomic(path_, token);
  if (!written) {
    logger.warn("the remote desktop restore token could not be kept", log::err(written.error().message()));
    return false;
  }
  return true;
}

}  // namespace tv::injector::portal
