#include "util/env.hpp"

#include "util/unicode.hpp"

#include <cstdlib>

namespace tv::util {

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const int length = utf8_sequence_length(bytes);
    if (length < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(length));
  }
  return true;
}

std::optional<std::string> env_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace tv::util
