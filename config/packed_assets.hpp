#pragma once
// The pages compiled into the program: the generated tables of the page packer.
#include <span>
#include <string_view>

namespace tv::config {

struct PackedAsset {
  std::string_view key;         // "/index.html", "/assets/main-1a2b3c4d.js"
  std::string_view compressed;  // Brotli
};

struct PageHashes {
  std::string_view page;                     // "/index.html"
  std::span<const std::string_view> hashes;  // of its inline scripts
};

// Sorted by key.
std::span<const PackedAsset> packed_assets();
// "'sha256-…'" of every script file, in key order.
std::span<const std::string_view> packed_script_hashes();
std::span<const PageHashes> packed_page_hashes();

}  // namespace tv::config
