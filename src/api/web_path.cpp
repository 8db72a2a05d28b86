#include "api/web_path.hpp"

#include <cstddef>

namespace tv::api {
namespace {

bool has_control_character(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080-U+009F are C2 80 - C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < path.size()) {
      auto next = static_cast<unsigned char>(path[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

bool is_valid_web_path(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.size() <= 200 && !path.starts_with("//") &&
         path.find('\\') == std::string_view::npos && !has_control_character(path);
}

}  // namespace tv::api
