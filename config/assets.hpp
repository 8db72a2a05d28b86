#pragma once
// Lookup and serving of the embedded pages.
#include "desktop/page_source.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::config {

struct ServedAsset {
  std::string key;   // the asset that answered, after the fallbacks
  std::string body;  // decompressed, nonces filled in
  std::string_view content_type;
  // HTML pages only; it is also written into the page (with_policy_element).
  std::optional<std::string> content_security_policy;
};

// Decompressed bytes of one asset by exact key; none when there is no such key.
std::optional<std::string> asset_bytes(std::string_view key);
// Every asset key, sorted.
std::span<const std::string_view> asset_keys();
// "'sha256-…'" of every embedded script.
std::span<const std::string_view> script_hashes();
std::string_view content_type_for(std::string_view key);

// Answers a request path ("/", "/overlay", "/assets/x.js"): one trailing "/"
// removed, then the key itself, key + ".html", key + "/index.html" and finally
// "/index.html". HTML gets fresh nonces and the policy. None when nothing fits.
std::optional<ServedAsset> serve_asset(std::string_view path);

// The embedded pages under asset_origin, as the windows load them, with the
// bridge's transport.
desktop::PageSource page_source();

// The page with the policy as its first <head> element. WebKitGTK gives a
// custom-scheme document that carries the policy as a response header an
// opaque origin, which takes local storage away from the pages; the same
// policy in the document keeps the app://localhost origin.
std::string with_policy_element(std::string_view html, std::string_view policy);

// The policy served with a page: the configured policy with script-src 'self',
// the script hashes and the nonces added.
std::string served_policy(std::string_view base, std::span<const std::string_view> script_sources,
                          std::span<const std::string> script_nonces, std::span<const std::string> style_nonces);

}  // namespace tv::config
