#include "updater/endpoint.hpp"

#include <boost/url/parse.hpp>

namespace tv::updater {

namespace {

void replace_all(std::string& text, std::string_view field, std::string_view value) {
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
    text.replace(at, field.size(), value);
  }
}

}  // namespace

std::optional<std::string_view> build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return std::nullopt;
#endif
}

std::expected<std::string, std::string> update_endpoint(std::string_view api_base,
                                                        std::optional<std::string_view> arch,
                                                        std::string_view current_version) {
  if (!arch) return std::unexpected("no update builds for this processor");
  std::string address(api_base);
  address += endpoint_template;
  replace_all(address, "{{target}}", update_target);
  replace_all(address, "{{arch}}", *arch);
  replace_all(address, "{{current_version}}", current_version);
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed) return std::unexpected(parsed.error().message());
  return std::string(parsed->buffer());
}

}  // namespace tv::updater
