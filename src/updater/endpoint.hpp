#pragma once
// The update endpoint: the API base followed by
// "/v1/app/update/{{target}}/{{arch}}/{{current_version}}", its fields
// replaced before the address is parsed (a URL parser refuses braces).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tv::updater {

inline constexpr std::string_view update_target = "linux";
inline constexpr std::string_view endpoint_template = "/v1/app/update/{{target}}/{{arch}}/{{current_version}}";

// "x86_64" or "aarch64" as the compiler builds for; none on other processors.
std::optional<std::string_view> build_arch();

// The filled and parsed address, or the reason it is not one.
std::expected<std::string, std::string> update_endpoint(std::string_view api_base,
                                                        std::optional<std::string_view> arch,
                                                        std::string_view current_version);

}  // namespace tv::updater
