#pragma once
// The release manifest the update endpoint answers with (200), read strictly:
// {"version", "notes", "pub_date", "url", "signature", "required"}.
#include "updater/version.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tv::updater {

struct Release {
  std::string version;  // as the manifest writes it
  Version parsed_version;
  std::string notes;  // empty when the manifest has none
  std::optional<std::string> pub_date;
  std::string url;        // the package (.tar.gz)
  std::string signature;  // Base64 of the whole .minisig text
  // Only a JSON boolean counts; anything else is false.
  bool required = false;
};

// The reader's message when the body is not such a manifest.
std::expected<Release, std::string> read_manifest(std::string_view body);

}  // namespace tv::updater
