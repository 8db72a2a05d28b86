/*
 * Serves the pages embedded in the program. serve_asset turns a path into a key, finds the
 * compressed bytes, unpacks them and, for HTML, replaces the nonce placeholders and writes a
 * matching content-security policy into the page. asset_bytes stops after unpacking, so its HTML
 * still holds the placeholders. Unpacked pages are not cached: each request unpacks again and gets
 * nonces of its own.
 */
#include "config/assets.hpp"

#include "config/app_context.hpp"
#include "config/bridge_transport.hpp"
#include "config/nonce_placeholders.hpp"
#include "config/packed_assets.hpp"

#include <brotli/decode.h>
#include <openssl/rand.h>
#include "log/log.hpp"

#include <algorithm>
#include <memory>
#include <vector>

namespace tv::config {

namespace {
const log::Target logger{"taviren_voice_lib"};
}  // namespace

namespace {

// The bisection needs packed_assets() in ascending key order; in a table out of order, existing
// keys could be missed. An empty key is never found, in line with make_keys, which leaves such
// entries out.
const PackedAsset* find_packed(std::string_view key) {
  auto all = packed_assets();
  auto it = std::lower_bound(all.begin(), all.end(), key,
                             [](const PackedAsset& a, std::string_view k) { return a.key < k; });
  if (it == all.end() || it->key != key || key.empty()) return nullptr;
  return &*it;
}

std::optional<std::string> decompress(std::string_view compressed) {
  using Decoder = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  size_t avail_in = compressed.size();
  std::array<uint8_t, 65536> buffer;
  // Each pass reuses the 64 KiB buffer while the decoder advances through the input: 150,000 bytes
  // can come out as 65,536, 65,536 and 18,928. The append comes before the result is examined
  // because the last bytes arrive together with SUCCESS.
  for (;;) {
    uint8_t* next_out = buffer.data();
    size_t avail_out = buffer.size();
    auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - avail_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    // All input was supplied at the start, so a request for more means the data is cut short.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::nullopt;
  }
}

// Sixteen random bytes become 32 hex digits, 0xa7 giving "a7"; such text needs no escaping in an
// attribute or a policy. Failure throws, through serve_asset as well, so no page goes out with a
// guessable nonce.
std::string fresh_nonce() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("no random bytes for a nonce");
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Replaces every placeholder by its own fresh nonce and collects them.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
    nonces.push_back(fresh_nonce());
    text.replace(at, placeholder.size(), nonces.back());
    // Continue behind the inserted nonce, so that it is not searched again.
    at += nonces.back().size();
  }
  return nonces;
}

// Cuts the policy at semicolons, trims the pieces and drops empty ones: "a; ;b" gives "a" and "b".
std::vector<std::string> split_directives(std::string_view policy) {
  std::vector<std::string> out;
  while (!policy.empty()) {
    auto end = policy.find(';');
    auto piece = policy.substr(0, end);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\n')) piece.remove_suffix(1);
    if (!piece.empty()) out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    policy.remove_prefix(end + 1);
  }
  return out;
}

std::vector<std::string_view> make_keys() {
  std::vector<std::string_view> keys;
  for (const auto& a : packed_assets()) {
    if (!a.key.empty()) keys.push_back(a.key);
  }
  return keys;
}

}  // namespace

std::optional<std::string> asset_bytes(std::string_view key) {
  const auto* packed = find_packed(key);
  if (!packed) return std::nullopt;
  return decompress(packed->compressed);
}

std::span<const std::string_view> asset_keys() {
  // Built on the first call and never changed afterwards, so the returned span stays valid.
  static const std::vector<std::string_view> keys = make_keys();
  return keys;
}

std::span<const std::string_view> script_hashes() { return packed_script_hashes(); }

std::string_view content_type_for(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},     {".svg", "image/svg+xml"},  {".woff2", "font/woff2"},
      {".woff", "font/woff"},   {".png", "image/png"},      {".json", "application/json"},
      {".ico", "image/x-icon"}, {".txt", "text/plain"},     {".webp", "image/webp"},
  };
  // No extension in the table is a suffix of another (".mjs" does not end in ".js"), so the order
  // of the rows does not matter. The match is case-sensitive.
  for (const auto& [ext, type] : types) {
    if (key.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

// Extends the base policy for one page. With no script sources and the single script nonce ab12,
// "default-src 'self'" becomes "default-src 'self'; script-src 'self' 'nonce-ab12'".
std::string served_policy(std::string_view base, std::span<const std::string_view> script_sources,
                          std::span<const std::string> script_nonces, std::span<const std::string> style_nonces) {
  auto directives = split_directives(base);
  auto add_to = [&](std::string_view name, auto&& append) {
    auto it = std::find_if(directives.begin(), directives.end(), [&](const std::string& d) {
      // The space after the name keeps "script-src" from matching "script-src-elem".
      return d == name || (d.starts_with(name) && d[name.size()] == ' ');
    });
    if (it == directives.end()) {
      directives.emplace_back(name);
      // Adding an element may move the vector's storage, so the iterator is taken anew.
      it = directives.end() - 1;
    }
    append(*it);
  };
  add_to("script-src", [&](std::string& d) {
    if (d.find(" 'self'") == std::string::npos) d += " 'self'";
    for (auto s : script_sources) {
      if (!s.empty()) (d += ' ') += s;
    }
    for (const auto& n : script_nonces) d += " 'nonce-" + n + "'";
  });
  // Browsers ignore 'unsafe-inline' in a directive that has a nonce, and a new, empty style-src
  // would block all styles. A page without style nonces therefore keeps the base rule.
  if (!style_nonces.empty()) {
    add_to("style-src", [&](std::string& d) {
      for (const auto& n : style_nonces) d += " 'nonce-" + n + "'";
    });
  }
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

std::string with_policy_element(std::string_view html, std::string_view policy) {
  // The policy goes into a double-quoted attribute, so a raw quote would end it early; the single
  // quotes of 'self' can stay.
  std::string escaped;
  for (char c : policy) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  std::string element = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + escaped + "\">";
  std::string out(html);
  // First in <head>, before any element the policy governs.
  auto head = out.find("<head");
  // Searching for the closing '>' allows a head tag with attributes. Without such a tag the
  // element goes in front of the whole text.
  auto at = head == std::string::npos ? std::string::npos : out.find('>', head);
  if (at == std::string::npos) return element + out;
  out.insert(at + 1, element);
  return out;
}

std::optional<ServedAsset> serve_asset(std::string_view path) {
  std::string key(path);
  // "/" becomes empty here and then "/index.html"; "/settings/" becomes "/settings".
  if (key.ends_with('/')) key.pop_back();
  if (key.empty()) key = "/index.html";
  // Not key.insert(0, "/"): GCC 12 at -O2 warns, falsely, that its copy may
  // overlap (GCC bug 105651).
  if (!key.starts_with('/')) key = "/" + key;

  const PackedAsset* found = find_packed(key);
  if (!found) {
    // For "/settings" this tries "/settings.html", "/settings/index.html" and finally the main
    // page, so an unknown path still gets a page.
    for (std::string candidate : {key + ".html", key + "/index.html", std::string("/index.html")}) {
      if (candidate == "/index.html") {
        logger.debug(fmt::format("Asset `{}` not found; fallback to index.html", key));
      } else {
        logger.debug(fmt::format("Asset `{}` not found; trying `{}`", key, candidate));
      }
      found = find_packed(candidate);
      if (found) {
        // The key now names the file found, not the one asked for: a missing "/a.png" answered by
        // the main page must be typed as HTML and get its policy.
        key = std::move(candidate);
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  auto body = decompress(found->compressed);
  if (!body) return std::nullopt;

  ServedAsset served{.key = key,
                     .body = std::move(*body),
                     .content_type = content_type_for(key),
                     .content_security_policy = std::nullopt};
  if (key.ends_with(".html")) {
    // The nonces must be in the body before the policy is composed, since the policy lists exactly
    // those values.
    auto style_nonces = fill_nonces(served.body, style_nonce_placeholder);
    auto script_nonces = fill_nonces(served.body, script_nonce_placeholder);
    std::vector<std::string_view> sources(script_hashes().begin(), script_hashes().end());
    for (const auto& page : packed_page_hashes()) {
      // Hashes recorded for a page are allowed on that page only, in addition to the shared ones.
      if (page.page == key) sources.insert(sources.end(), page.hashes.begin(), page.hashes.end());
    }
    served.content_security_policy = served_policy(content_security_policy(), sources, script_nonces, style_nonces);
    served.body = with_policy_element(served.body, *served.content_security_policy);
  }
  return served;
}

desktop::PageSource page_source() {
  return {.scheme = std::string(asset_scheme),
          .origin = std::string(asset_origin),
          .serve = [](std::string_view path) -> std::optional<desktop::PageFile> {
            // The separate policy field is not passed on; the policy travels in the meta element
            // already inside the body.
            auto served = serve_asset(path);
            if (!served) return std::nullopt;
            return desktop::PageFile{.body = std::move(served->body),
                                     .content_type = std::string(served->content_type)};
          },
          .bridge_script = bridge_transport_js};
}

}  // namespace tv::config
